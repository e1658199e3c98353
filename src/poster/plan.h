// The plan of a poster's work, pure arithmetic over plain numbers: which
// rows a band holds, how many rows go in a piece, and the spans of samples
// each piece is drawn in. No memory, no files, no threads here.
#pragma once

#include <cstdint>

// Pixels rendered at once: enough that the cores' hand-over at a piece's
// end costs nothing, few enough that the progress line moves and memory
// stays small (16 bytes a pixel, the pixels twice).
inline constexpr uint64_t PIECE_PIXELS = 1u << 18;

// Rows first..end - 1 of the poster.
struct RowRange {
  uint32_t first;
  uint32_t end;
};
// Band K of N (1-based) of a poster `height` rows tall: rows
// floor((K-1)H/N) to floor(KH/N) - 1, so that the N bands hold every row
// once and differ in height by one row at most.
RowRange bandRows(uint32_t height, uint32_t band, uint32_t bands);

// How a run of `rows` poster rows, `width` pixels wide at N x N samples a
// pixel, is cut up: pieces of `pieceRows` rows (the last maybe fewer), each
// drawn in spans of at most `spanSamples` samples, cut across rows and
// across a row alike. Memory then grows with the width alone, whatever N.
struct PiecePlan {
  uint32_t pieceRows;
  uint32_t spanSamples;
};
PiecePlan planPieces(uint32_t width, uint32_t samples, uint32_t rows);

// The samples of poster rows first..first + rows - 1, as indices into the
// sample grid (N times as wide and as tall, in reading order): first..end - 1.
struct SampleRange {
  uint64_t first;
  uint64_t end;
};
SampleRange pieceSamples(uint32_t width, uint32_t samples, uint32_t firstRow, uint32_t rows);
// The samples of the span that starts at `at`: the plan's span, or what is
// left before `end`.
inline uint32_t spanLength(uint64_t at, uint64_t end, uint32_t spanSamples) {
  return end - at < spanSamples ? static_cast<uint32_t>(end - at) : spanSamples;
}
