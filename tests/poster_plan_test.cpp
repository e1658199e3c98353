// quendrik-render's planning and averaging in process: the rows of each
// band, the pieces and spans that draw every sample once, the average of
// each pixel's samples against a plain loop, and pieces drawn span by span
// against the plain loops' pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "poster/plan.h"
#include "poster/poster.h"
#include "poster/samples.h"
#include "reference.h"

namespace {

struct BandCase {
  uint32_t height;
  uint32_t bands;
};

const BandCase BANDS[] = {
    {2, 1}, {2, 2}, {3, 2}, {7, 3}, {15, 16}, {16, 16}, {17, 16}, {600, 16}, {601, 7},
    {SIDE_MAX, 16}, {SIDE_MAX, 3}, {SIDE_MAX, SIDE_MAX}, {SIDE_MAX - 1, SIDE_MAX - 1},
};

TEST(PosterPlan, BandKOfNIsRowsFloorKMinusOneHOverNToFloorKHOverNLessOne) {
  for (const BandCase& c : BANDS) {
    SCOPED_TRACE(std::to_string(c.height) + " rows in " + std::to_string(c.bands) + " bands");
    uint32_t next = 0;
    for (uint32_t k = 1; k <= c.bands; ++k) {
      RowRange rows = bandRows(c.height, k, c.bands);
      ASSERT_EQ(rows.first, uint64_t(k - 1) * c.height / c.bands) << "band " << k;
      ASSERT_EQ(rows.end, uint64_t(k) * c.height / c.bands) << "band " << k;
      ASSERT_EQ(rows.first, next) << "band " << k << " follows the one before";
      ASSERT_LE(rows.end - rows.first, c.height / c.bands + 1);
      next = rows.end;
    }
    EXPECT_EQ(next, c.height);
  }
}

struct PieceCase {
  const char* name;
  uint32_t width;
  uint32_t height;
  uint32_t samples;
  uint32_t band, bands;
};

const PieceCase PIECES[] = {
    {"width 2", 2, 2, 1, 1, 1},
    {"width 2, 16 samples", 2, 5, 16, 1, 1},
    {"width 3, 2 samples", 3, 1000, 2, 1, 1},
    {"a piece's width", 512, 1030, 1, 1, 1},
    {"a span's width less one", uint32_t(PIECE_PIXELS - 1), 3, 1, 1, 1},
    {"a span's width", uint32_t(PIECE_PIXELS), 3, 1, 1, 1},
    {"wider than a span", uint32_t(PIECE_PIXELS + 1), 3, 1, 1, 1},
    {"wider than a span at 3 samples", 100003, 2, 3, 1, 1},
    {"widest, 16 samples", SIDE_MAX, 2, 16, 1, 1},
    {"a span's width at 16 samples", uint32_t(PIECE_PIXELS / 256), 40, 16, 1, 1},
    {"band 3/16", 801, 600, 4, 3, 16},
    {"band 16/16, 16 samples", 37, 600, 16, 16, 16},
    {"band 7/7 of 601 rows", 2, 601, 16, 7, 7},
};

// Runs the pieces and spans of a band as the render does, checking that
// they draw every sample of the band's rows once, in order, within the
// plan's bounds.
TEST(PosterPlan, PiecesAndSpansDrawEverySampleOnce) {
  for (const PieceCase& c : PIECES) {
    SCOPED_TRACE(c.name);
    RowRange rows = bandRows(c.height, c.band, c.bands);
    PiecePlan plan = planPieces(c.width, c.samples, rows.end - rows.first);
    const uint64_t sampleRow = uint64_t(c.samples) * c.width;  // samples in a row of the grid
    const uint64_t pixelSamples = sampleRow * c.samples;       // samples in a poster row
    ASSERT_GE(plan.pieceRows, 1u);
    ASSERT_LE(plan.pieceRows, rows.end - rows.first);
    ASSERT_GE(plan.spanSamples, 1u);
    ASSERT_LE(plan.spanSamples, PIECE_PIXELS);
    // Memory grows with the width alone: a piece is one poster row, or
    // holds no more than PIECE_PIXELS samples.
    EXPECT_TRUE(plan.pieceRows == 1 || plan.pieceRows * pixelSamples <= PIECE_PIXELS);
    uint64_t next = uint64_t(rows.first) * pixelSamples, spans = 0;
    for (uint32_t row = rows.first; row < rows.end; row += plan.pieceRows) {
      uint32_t count = rows.end - row < plan.pieceRows ? rows.end - row : plan.pieceRows;
      SampleRange samples = pieceSamples(c.width, c.samples, row, count);
      ASSERT_EQ(samples.first, next) << "piece at row " << row;
      ASSERT_EQ(samples.end - samples.first, count * pixelSamples);
      for (uint64_t i = samples.first; i < samples.end; i += plan.spanSamples) {
        uint32_t length = spanLength(i, samples.end, plan.spanSamples);
        ASSERT_GE(length, 1u);
        ASSERT_LE(length, plan.spanSamples);
        ASSERT_EQ(i, next);
        next += length;
        ++spans;
      }
      ASSERT_EQ(next, samples.end);
    }
    EXPECT_EQ(next, uint64_t(rows.end) * pixelSamples);
    EXPECT_GE(spans, 1u);
  }
}

struct AverageCase {
  const char* name;
  uint32_t width;
  uint32_t rows;
  uint32_t samples;
  uint32_t firstRow;  // the piece's first poster row
  uint32_t span;      // samples added at once
  int fill;           // -1 random bytes, else every byte this value
};

const AverageCase AVERAGES[] = {
    {"width 2, 1 sample", 2, 2, 1, 0, 3, -1},
    {"width 2, 2 samples", 2, 1, 2, 0, 16, -1},
    {"width 3, 3 samples, spans across rows", 3, 2, 3, 5, 7, -1},
    {"width 5, 16 samples", 5, 2, 16, 0, 1000, -1},
    {"width 2, 16 samples, spans of one", 2, 1, 16, 9, 1, -1},
    {"width 7, 4 samples, one span", 7, 3, 4, 2, 7 * 4 * 3 * 4, -1},
    {"all 255 at 16 samples", 3, 1, 16, 0, 100, 255},
    {"all 0 at 5 samples", 3, 2, 5, 1, 11, 0},
    {"all 1 at 2 samples", 4, 1, 2, 0, 5, 1},
};

// Each channel (sum + N*N/2) / (N*N) over the pixel's N x N samples,
// summed span by span as the render does, equals the plain loop over the
// whole picture of samples.
TEST(PosterSamples, AveragesEqualThePlainLoop) {
  std::mt19937 random(20240531);
  for (const AverageCase& c : AVERAGES) {
    SCOPED_TRACE(c.name);
    const uint32_t n = c.samples;
    const uint64_t sampleWidth = uint64_t(n) * c.width, sampleRows = uint64_t(n) * c.rows;
    std::vector<uint8_t> picture(sampleWidth * sampleRows * 4);
    for (uint8_t& byte : picture) byte = c.fill < 0 ? uint8_t(random()) : uint8_t(c.fill);

    std::vector<uint32_t> sums(size_t(c.width) * c.rows * 3, 0);
    const uint64_t first = uint64_t(c.firstRow) * n * sampleWidth;
    for (uint64_t i = 0; i < picture.size() / 4; i += c.span) {
      uint32_t count = spanLength(i, picture.size() / 4, c.span);
      addSamples(sums.data(), &picture[i * 4], first + i, count, n, c.width, c.firstRow);
    }
    std::vector<uint8_t> averaged(size_t(c.width) * c.rows * 4, 0xAA);
    averageSamples(sums.data(), size_t(c.width) * c.rows, n, averaged.data());

    for (uint32_t y = 0; y < c.rows; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        for (int k = 0; k < 3; ++k) {
          uint32_t sum = 0;
          for (uint32_t sy = 0; sy < n; ++sy) {
            for (uint32_t sx = 0; sx < n; ++sx) {
              sum += picture[((uint64_t(y) * n + sy) * sampleWidth + uint64_t(x) * n + sx) * 4 + k];
            }
          }
          ASSERT_EQ(averaged[(size_t(y) * c.width + x) * 4 + k], (sum + n * n / 2) / (n * n))
              << "pixel " << x << "," << y << " channel " << k;
        }
        ASSERT_EQ(averaged[(size_t(y) * c.width + x) * 4 + 3], 0);
      }
    }
  }
}

struct PieceDrawCase {
  const char* name;
  Picture picture;
  ViewBounds view;
  uint32_t limit;
  uint32_t width, height;
  uint32_t samples;
  uint32_t pieceRows;  // the last piece maybe fewer
  uint32_t span;       // samples drawn at once
};

// Spans that begin and end inside a row of samples and inside a pixel's
// N x N block, pieces after the first and a last piece shorter than the
// rest, in each of the three escape-time pictures.
// Near the set's boundary, where neighbouring samples escape far apart.
constexpr ViewBounds NEAR_THE_BOUNDARY{-0.748, -0.742, 0.099, 0.1035};

const PieceDrawCase PIECE_DRAWS[] = {
    {"grey, 1 sample, spans of 7 across rows", Picture::smooth, START, 50, 9, 5, 1, 2, 7},
    {"sine, 3 samples, spans of 11 across blocks", Picture::threeSine, START, 60, 7, 5, 3, 2, 11},
    {"cubic, 2 samples, one span a piece", Picture::cubic, START, 40, 6, 4, 2, 3, 6 * 2 * 2 * 3},
    {"sine, 4 samples, spans of a sample row less one", Picture::threeSine,
     NEAR_THE_BOUNDARY, 300, 5, 7, 4, 3, 5 * 4 - 1},
    {"grey, 16 samples, spans of 37", Picture::smooth, NEAR_THE_BOUNDARY, 300, 3, 3, 16, 2, 37},
};

// A pixel's bytes as drawPiece lays them out (red first, the fourth 0), as
// one number, so that the first differing pixel can be named.
uint32_t pixelWord(const uint8_t* bytes) {
  uint32_t word;
  memcpy(&word, bytes, 4);
  return word;
}

// A whole poster drawn piece by piece through one SampleRoom, each piece in
// spans of the case's length, equals the plain loops' picture N times as
// wide and as tall with each N x N block averaged per channel as
// (sum + N*N/2) / (N*N). Every piece is drawn over what the piece before
// it left, so that a pixel or a sum it does not set shows.
TEST(PosterSamples, PiecesDrawnSpanBySpanEqualThePlainLoopsAveraged) {
  for (const PieceDrawCase& c : PIECE_DRAWS) {
    SCOPED_TRACE(c.name);
    Poster o{};
    o.view = ViewRecord{c.view, c.limit,
                        c.picture == Picture::cubic ? Iteration::cubic : Iteration::quadratic,
                        c.picture == Picture::cubic      ? Colouring::cubicTable
                        : c.picture == Picture::smooth ? Colouring::smoothGrey
                                                       : Colouring::threeSine};
    o.width = c.width;
    o.height = c.height;
    o.samples = c.samples;
    o.band = o.bands = 1;
    const uint32_t n = c.samples, block = n * n;
    std::vector<uint32_t> want(size_t(c.width) * c.height);
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        uint32_t sum[3] = {0, 0, 0};
        for (uint32_t i = 0; i < block; ++i) {
          ReferenceRgb s = referenceColour(
              c.picture, referenceColumnX(c.view, int64_t(n) * x + i % n, n * c.width),
              referenceRowY(c.view, int64_t(n) * y + i / n, n * c.height), c.limit);
          sum[0] += s.r;
          sum[1] += s.g;
          sum[2] += s.b;
        }
        const uint8_t bytes[4] = {uint8_t((sum[0] + block / 2) / block),
                                  uint8_t((sum[1] + block / 2) / block),
                                  uint8_t((sum[2] + block / 2) / block), 0};
        want[size_t(y) * c.width + x] = pixelWord(bytes);
      }
    }

    SampleRoom room;
    ASSERT_TRUE(makeSampleRoom(room, PiecePlan{c.pieceRows, c.span}, c.width, n));
    const PixelGrid grid = sampleGrid(o);
    std::vector<uint8_t> piece(size_t(c.pieceRows) * c.width * 4, 0xAA);
    std::vector<uint32_t> got;
    for (uint32_t row = 0; row < c.height; row += c.pieceRows) {
      uint32_t rows = c.height - row < c.pieceRows ? c.height - row : c.pieceRows;
      drawPiece(o, grid, row, rows, room, piece.data());
      for (size_t p = 0; p < size_t(rows) * c.width; ++p) got.push_back(pixelWord(&piece[p * 4]));
    }
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(firstDifference(got.data(), want.data(), c.width, c.height), "");
  }
}

}  // namespace
