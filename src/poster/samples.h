// The poster's pixels from its samples: spans of samples drawn by the
// kernel, summed into the pixels whose N x N blocks hold them, and the sums
// averaged. Pure functions of the view, the numbers and the memory given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "poster/plan.h"
#include "poster/poster.h"

// What the drawing of one piece needs, made once for the poster: the
// escape counts, |z|^2 and pixels of a span of samples, and the sums of a
// piece's sampled pixels (none of the last two at one sample a pixel).
struct SampleRoom {
  PiecePlan plan;
  DeepPicture* deep = nullptr;  // the poster's deep picture, planned once, when it is deep
  std::unique_ptr<uint32_t[]> counts;
  std::unique_ptr<double[]> magnitudes;
  std::unique_ptr<uint8_t[]> samples;
  std::unique_ptr<uint32_t[]> sums;
};
// False when the memory cannot be had. (With the new handler that start-up
// sets, a failed allocation ends the program at once, with the same line
// the caller would print.)
bool makeSampleRoom(SampleRoom& room, const PiecePlan& plan, uint32_t width, uint32_t samples);

// Adds the span of samples first..first + count - 1 (4 bytes each, red
// first) into `sums` (3 a pixel), the sums of the poster rows from
// `pieceRow` on: each sample into the pixel whose N x N block holds it.
void addSamples(uint32_t* sums, const uint8_t* samples, uint64_t first, uint32_t count,
                uint32_t n, uint32_t width, uint32_t pieceRow);
// Each channel of `pixels` pixels (4 bytes each, the fourth 0) the average
// of its N x N samples, rounded to nearest as (sum + N*N/2) / (N*N) in
// whole numbers.
void averageSamples(const uint32_t* sums, size_t pixels, uint32_t n, uint8_t* out);

// Poster rows firstRow..firstRow + rows - 1 into `pixels`, 4 bytes a pixel
// (by the deep renderer when room.deep is planned)
// (red first, the order libpng takes, the fourth unused), row after row.
void drawPiece(const Poster& o, const PixelGrid& grid, uint32_t firstRow, uint32_t rows,
               SampleRoom& room, uint8_t* pixels);
