// The rows of a band, the rows of a piece and the spans of samples: the
// arithmetic the render and the tests share.
#include "poster/plan.h"

#include <algorithm>

RowRange bandRows(uint32_t height, uint32_t band, uint32_t bands) {
  return {static_cast<uint32_t>(uint64_t(band - 1) * height / bands),
          static_cast<uint32_t>(uint64_t(band) * height / bands)};
}

static uint32_t clampRows(uint64_t rows, uint32_t most) {
  return rows < 1 ? 1 : rows > most ? most : static_cast<uint32_t>(rows);
}

PiecePlan planPieces(uint32_t width, uint32_t samples, uint32_t rows) {
  uint64_t n = samples;
  PiecePlan plan;
  plan.pieceRows = clampRows(PIECE_PIXELS / (n * n * width), rows);
  uint64_t pieceSamples = uint64_t(plan.pieceRows) * n * n * width;
  plan.spanSamples = static_cast<uint32_t>(std::min<uint64_t>(PIECE_PIXELS, pieceSamples));
  return plan;
}

SampleRange pieceSamples(uint32_t width, uint32_t samples, uint32_t firstRow, uint32_t rows) {
  const uint64_t sampleWidth = uint64_t(samples) * width;
  return {uint64_t(firstRow) * samples * sampleWidth,
          uint64_t(firstRow + rows) * samples * sampleWidth};
}
