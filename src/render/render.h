// Rendering's front door, as pure functions over plain data: whole
// pictures (or bands of them) into pixel buffers, the colourings and the
// packing of pixels. Nothing here knows of SDL, the view or the program's
// globals; the viewer (src/app/pictures.cpp) and quendrik-render draw
// their pictures through these. Beneath it: kernel.h (the escape-time
// kernel's entries and shape) and pool.h (the render threads), included
// here for the readers of this one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/kernel.h"
#include "render/pool.h"
#include "render/grid.h"

inline constexpr uint8_t INTERIOR_GREY = 123;
inline constexpr double DEGREE = 0.017453292519943295;  // pi / 180

struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

Rgb smoothGreyColour(uint32_t count, double magnitude);
// smoothGreyColour's level (red = green = blue) for each of n pixels, on
// SIMD vectors; always exactly the same.
void smoothGreyLevels(const uint32_t* counts, const double* magnitudes, size_t n,
                      uint8_t* levels);
Rgb threeSineColour(uint32_t count);
Rgb cubicColour(uint32_t count);
Rgb colorTableColour(uint32_t index);

// What SDL_MapRGB does for a 32-bit true-colour format, as plain data so the
// render threads can pack pixels without calling into SDL (the application
// reads it off its image's format).
struct PixelPacking {
  uint8_t rShift, gShift, bShift;
  uint8_t rLoss, gLoss, bLoss;
  uint32_t alpha;
};

inline uint32_t packPixel(const PixelPacking& p, Rgb c) {
  return (uint32_t(c.r >> p.rLoss) << p.rShift) |
         (uint32_t(c.g >> p.gLoss) << p.gShift) |
         (uint32_t(c.b >> p.bLoss) << p.bShift) | p.alpha;
}

enum class Colouring { smoothGrey, threeSine, cubicTable };

// The colourings, one row each, which the view's record, quendrik-render's
// options and the renderer read: its name (in a record, and for --colours),
// the iteration it goes with, whether --colours chooses it (the cubic
// variant's own colours come with --cubic), whether it depends on the
// escape count alone (then worked out once per count), and its colour of
// a count and |z|^2, the definition every fast path equals. To add a
// colouring, add its enumerator and a row.
struct ColouringRow {
  Colouring colouring;
  const char* name;
  Iteration iteration;
  bool byColoursOption;
  bool countOnly;
  Rgb (*colour)(uint32_t count, double magnitude);
};
extern const ColouringRow COLOURINGS[3];
const ColouringRow& colouringRow(Colouring colouring);
// The row of that name, or null.
const ColouringRow* colouringNamed(const char* name);

// Makes, once, the memory and threads that pictures of width x height are
// drawn with, so that drawing them allocates nothing; false when the
// memory cannot be had.
bool reserveRenderMemory(uint32_t width, uint32_t height);

// A whole escape-time picture into 32-bit pixels, rows `pitch` bytes apart,
// computed on every core. False, with nothing drawn, only for a picture
// larger than any before it when the memory for it cannot be had.
bool renderEscapePicture(Iteration iteration, Colouring colouring,
                         const PixelGrid& grid, uint32_t limit,
                         bool detectCycles, const PixelPacking& packing,
                         uint8_t* pixels, uint32_t pitch);

// Pixels first to first + count - 1 of the same picture in reading order
// (pixel i is column i % width of row i / width), one after another at
// `pixels`: a piece of a picture too wide to hold even one row of at once.
// counts and magnitudes are the caller's room for `count` of each.
void renderEscapeSpan(Iteration iteration, Colouring colouring, const PixelGrid& grid,
                      uint64_t first, uint32_t count, uint32_t limit, bool detectCycles,
                      const PixelPacking& packing, uint32_t* counts, double* magnitudes,
                      uint8_t* pixels);

// Rows firstRow to firstRow + rows - 1 of the same picture, row firstRow at
// `pixels`: a band of a picture too large to hold whole. counts and
// magnitudes are the caller's room for rows * grid.width of each.
void renderEscapeRows(Iteration iteration, Colouring colouring, const PixelGrid& grid,
                      uint32_t firstRow, uint32_t rows, uint32_t limit, bool detectCycles,
                      const PixelPacking& packing, uint32_t* counts, double* magnitudes,
                      uint8_t* pixels, uint32_t pitch);

// The colours of `count` escape counts and |z|^2 (NEVER_ESCAPES for the
// interior, as the kernel or deep.h's renderer gives them) under a
// colouring at a limit, packed into 32-bit pixels one after another at
// `pixels`, on every core.
void colourEscapeSpan(Colouring colouring, uint32_t limit, const PixelPacking& packing,
                      const uint32_t* counts, const double* magnitudes, uint32_t count,
                      uint8_t* pixels);

// The colour-table picture into 32-bit pixels, on every core.
void renderColorTablePicture(uint32_t width, uint32_t height,
                             const PixelPacking& packing, uint8_t* pixels,
                             uint32_t pitch);

