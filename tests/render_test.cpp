// The renderers: colours at the points that pin the definitions down, and
// every fast picture against the plain scalar loops, exactly, at row widths
// around the vector widths. The tests of the SIMD kernels run once for each
// target compiled in and supported by this CPU, each a test of its own named
// after the target (.../AVX2, .../SSE4, ...).
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "reference.h"
#include "on_target.h"
#include "render/surface.h"

namespace {

struct RgbCase {
  uint32_t input;
  uint8_t r, g, b;
};

void expectRgb(Rgb got, const RgbCase& want) {
  EXPECT_EQ(got.r, want.r) << "input " << want.input;
  EXPECT_EQ(got.g, want.g) << "input " << want.input;
  EXPECT_EQ(got.b, want.b) << "input " << want.input;
}

TEST(Colouring, ThreeSineByCount) {
  for (const RgbCase& c : {RgbCase{0, 0, 0, 0}, RgbCase{1, 4, 0, 5},
                           RgbCase{60, 220, 26, 242}, RgbCase{100, 251, 44, 220},
                           RgbCase{NEVER_ESCAPES, 123, 123, 123}}) {
    expectRgb(threeSineColour(c.input), c);
  }
}

// Every count of the lowest and of the highest million against the plain
// definition: near 2^32 the angles are some 7.5e7 and one rounding in
// another order moves a channel across a whole level now and then.
TEST(Colouring, ThreeSineIsThePlainDefinitionAtTheLowestAndHighestCounts) {
  const uint32_t million = 1u << 20;
  for (uint32_t first : {0u, NEVER_ESCAPES - million}) {
    for (uint32_t count = first; count < first + million; ++count) {
      const Rgb got = threeSineColour(count);
      const ReferenceRgb want = referenceThreeSine(count);
      if (got.r != want.r || got.g != want.g || got.b != want.b) {
        FAIL() << "count " << count << ": got " << int(got.r) << "," << int(got.g) << ","
               << int(got.b) << ", want " << int(want.r) << "," << int(want.g) << "," << int(want.b);
      }
    }
  }
}

TEST(Colouring, SmoothGrey) {
  // c = 3 escapes at once with |z|^2 = 9: nearly black.
  Rgb black = smoothGreyColour(0, 9.0);
  EXPECT_EQ(black.r, 0);
  Rgb g = smoothGreyColour(45, 5.0);
  EXPECT_EQ(g.r, 181);
  EXPECT_EQ(g.g, 181);
  EXPECT_EQ(g.b, 181);
  EXPECT_EQ(smoothGreyColour(NEVER_ESCAPES, 0.0).r, 123);
  // |c|^2 beyond the largest double escapes with |z|^2 = inf: black.
  EXPECT_EQ(smoothGreyColour(0, INFINITY).r, 0);
}

class ColouringOnTarget : public OnTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(ColouringOnTarget);

// Escape counts and |z|^2 whose smooth grey levels sit within a few ulps
// of an integer on either side: solve for the |z|^2 that gives
// 255 |sin x| = v, then step a few ulps either way.
template <typename Add>
void addLevelEdges(Add add) {
  for (uint32_t v = 0; v <= 255; ++v) {
    for (uint32_t n : {2u, 30u, 200u, 1000u, 10000u}) {
      for (int turn = 0; turn < 2; ++turn) {
        double x = std::asin(v / 255.0) + turn * M_PI;
        double mu = x / DEGREE;
        double logLog = (n - mu) * std::log(2.0);
        double m = std::exp(2 * std::exp(logLog));
        if (!(m > 4 && m < 1e300)) continue;
        for (int k = 0; k < 4; ++k) m = std::nextafter(m, 0.0);
        for (int k = 0; k < 8; ++k, m = std::nextafter(m, INFINITY)) add(n, m);
      }
    }
  }
}

// smoothGreyColour, which the fast paths fall back on, against the plain
// definition at the edges of every level, where one rounding in another
// order changes the level.
TEST(Colouring, SmoothGreyIsThePlainDefinitionAtTheEdgesOfEveryLevel) {
  bool same = true;
  addLevelEdges([&](uint32_t n, double m) {
    if (!same) return;
    const uint8_t got = smoothGreyColour(n, m).r, want = referenceSmoothLevel(n, m);
    if (got != want) {
      same = false;
      ADD_FAILURE() << "count " << n << ", |z|^2 " << m << ": got " << int(got) << ", want "
                    << int(want);
    }
  });
}

// The vector smooth levels against smoothGreyColour: awkward inputs, levels
// that sit within a hair of an integer (where the vector sine cannot be
// trusted to truncate alike), and a broad sweep, at every run length up to
// a few vectors so that the tail goes through too.
TEST_P(ColouringOnTarget, SmoothGreyLevelsEqualTheDefinition) {
  std::vector<uint32_t> counts;
  std::vector<double> ms;
  auto add = [&](uint32_t n, double m) {
    counts.push_back(n);
    ms.push_back(m);
  };
  for (uint32_t n : {0u, 1u, 45u, 199u, 9999u, 1719000u, 1720000u, 2147483647u, 2147483648u,
                     4000000000u, NEVER_ESCAPES}) {
    for (double m : {4.0, std::nextafter(4.0, 5.0), 5.0, 9.0, 7.38905609893065, 1e300,
                     std::nextafter(1e300, INFINITY), 1.7976931348623157e308, (double)INFINITY,
                     (double)NAN, 0.0, -1.0, 4.9e-324}) {
      add(n, m);
    }
  }
  // Levels exactly on an integer, approached from both sides.
  addLevelEdges(add);
  uint64_t seed = 12345;
  auto random = [&] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return seed >> 11;
  };
  for (int i = 0; i < 200000; ++i) {
    add(static_cast<uint32_t>(random() % 20000), 4 + (random() % 1000000) * 4e-5);
  }
  std::vector<uint8_t> want(counts.size());
  for (size_t i = 0; i < counts.size(); ++i) want[i] = smoothGreyColour(counts[i], ms[i]).r;

  std::vector<uint8_t> got(counts.size());
  smoothGreyLevels(counts.data(), ms.data(), counts.size(), got.data());
  for (size_t i = 0; i < counts.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "count " << counts[i] << ", |z|^2 " << ms[i];
  }
  for (size_t length = 1; length <= 40; ++length) {
    std::vector<uint8_t> part(length + 1, 0xAB);
    smoothGreyLevels(counts.data() + 7, ms.data() + 7, length, part.data());
    for (size_t i = 0; i < length; ++i) ASSERT_EQ(part[i], want[7 + i]) << "length " << length;
    ASSERT_EQ(part[length], 0xAB) << "wrote past " << length << " levels";
  }
}

TEST(Colouring, CubicTableByCount) {
  for (const RgbCase& c :
       {RgbCase{0, 0, 0, 0}, RgbCase{1, 4, 0, 0}, RgbCase{2, 13, 4, 1},
        RgbCase{3, 16, 6, 14}, RgbCase{4, 44, 9, 24}, RgbCase{5, 58, 0, 4},
        // red is 0 from 20 on, blue from 37 on, green at 85 and from 86 on
        RgbCase{20, 0, 256 % 61, 256 % 141}, RgbCase{37, 0, 256 % 112, 0},
        RgbCase{85, 0, 0, 0}, RgbCase{86, 0, 0, 0}, RgbCase{NEVER_ESCAPES, 123, 123, 123}}) {
    expectRgb(cubicColour(c.input), c);
  }
  // Divisors wrap in 32 bits; the one that wraps to zero must not trap.
  EXPECT_EQ(cubicColour(1431655765u).g, 0);
}

TEST(Colouring, ColourTableByPixelIndex) {
  for (const RgbCase& c : {RgbCase{0, 0, 4, 0}, RgbCase{1, 0, 8, 4}, RgbCase{200, 3, 90, 86},
                           RgbCase{300, 5, 217, 219}, RgbCase{800, 13, 251, 251}}) {
    expectRgb(colorTableColour(c.input), c);
  }
}

TEST(Pixels, PackingEqualsSdlMapRgbForEveryColour) {
  Surface image = newImage(1, 1);
  PixelPacking p = packingOf(image->format);
  for (uint32_t rgb = 0; rgb < (1u << 24); ++rgb) {
    Rgb c{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)};
    uint32_t want = SDL_MapRGB(image->format, c.r, c.g, c.b);
    if (packPixel(p, c) != want) {
      FAIL() << "colour 0x" << std::hex << rgb << ": got " << packPixel(p, c) << ", want " << want;
    }
  }
}

TEST(Pixels, PutPixelStoresTheLowBytesAtEachDepth) {
  struct Case {
    int bpp;
    std::vector<uint8_t> want;  // bytes of the pixel at (1, 1)
  } cases[] = {{8, {0x44}}, {16, {0x44, 0x33}}, {24, {0x44, 0x33, 0x22}},
               {32, {0x44, 0x33, 0x22, 0x11}}};
  for (const Case& c : cases) {
    Surface s(SDL_CreateRGBSurface(0, 3, 2, c.bpp, 0, 0, 0, 0), SDL_FreeSurface);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->BytesPerPixel, c.bpp / 8);
    memset(s->pixels, 0xEE, size_t(s->pitch) * s->h);
    putPixel(s.get(), 1, 1, 0x11223344);
    const auto* bytes = static_cast<const uint8_t*>(s->pixels);
    size_t at = size_t(s->pitch) + size_t(c.bpp / 8);
    for (size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(bytes[at + k], c.want[k]) << c.bpp << " bpp";
    // Neighbours untouched.
    EXPECT_EQ(bytes[at - 1], 0xEE) << c.bpp << " bpp";
    EXPECT_EQ(bytes[at + c.want.size()], 0xEE) << c.bpp << " bpp";
  }
}

// ---- Escape counts against the plain loop -----------------------------------

struct PointCase {
  const char* name;
  double cx, cy;
  uint32_t limit;
};

void expectCountsLikeThePlainLoop(Iteration it, const PointCase& p) {
  PixelGrid grid{p.cx, 0.0, p.cy, 0.0, 1, 1};
  uint32_t count = 7;
  double m = -1;
  escapeRows(it, grid, 0, 1, p.limit, true, &count, &m);
  ReferenceOrbit o = it == Iteration::quadratic ? referenceQuadratic(p.cx, p.cy, p.limit)
                                                : referenceCubic(p.cx, p.cy, p.limit);
  if (o.escaped) {
    EXPECT_EQ(count, o.count) << p.name;
    EXPECT_EQ(m, o.magnitude) << p.name;
  } else {
    EXPECT_EQ(count, NEVER_ESCAPES) << p.name;
  }
}

class EscapeCountsOnTarget : public OnTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(EscapeCountsOnTarget);

TEST_P(EscapeCountsOnTarget, PointsAtTheEdgesOfTheDefinition) {
  PointCase cases[] = {
      {"c = 3", 3, 0, 200},          {"c = 0", 0, 0, 10000},
      {"limit 0", 3, 0, 0},          {"limit 1", 0.5, 0.5, 1},
      {"limit 2", 0.5, 0.5, 2},      {"|c|^2 = 4 at 2", 2, 0, 50},
      {"|c|^2 = 4 at -2", -2, 0, 50}, {"|c|^2 = 4 at 2i", 0, 2, 50},
      {"|c|^2 = 4 at -2i", 0, -2, 50}, {"huge c", 1e200, 1e200, 50},
      {"overflowing orbit", 1.9, 0.0, 50}, {"cusp", 0.25, 0.0, 10000},
      {"period 2 bulb", -1.0, 0.0, 10000}, {"slow escape", 0.2501, 0.0, 10000},
      {"near -2", -1.99999, 1e-9, 10000},
  };
  for (const PointCase& p : cases) {
    expectCountsLikeThePlainLoop(Iteration::quadratic, p);
    expectCountsLikeThePlainLoop(Iteration::cubic, p);
  }
}

TEST(EscapeCounts, ThePlainLoopAtThePinnedPoints) {
  EXPECT_EQ(referenceQuadratic(3, 0, 200).count, 0u);
  EXPECT_FALSE(referenceQuadratic(2, 0, 1).escaped);  // 4 is not above 4
  EXPECT_TRUE(referenceQuadratic(2, 0, 2).escaped);
}

// ---- Whole pictures against the plain loops ------------------------------------

struct ViewCase {
  const char* name;
  ViewBounds bounds;
  uint32_t limit;
};

const ViewCase VIEWS[] = {
    {"start, limit 0", {-2, 1, -1, 1}, 0},
    {"start, limit 1", {-2, 1, -1, 1}, 1},
    {"start, limit 2", {-2, 1, -1, 1}, 2},
    {"start, limit 200", {-2, 1, -1, 1}, 200},
    {"start, limit 10000", {-2, 1, -1, 1}, 10000},
    {"mirrored", {1, -2, 1, -1}, 300},
    {"zero width", {-0.75, -0.75, 0.1, 0.1}, 500},
    {"zero width, outside", {2.5, 2.5, 0, 0}, 500},
    {"deep zoom", {-0.7436438870371587, -0.7436438870371587 + 4e-13, 0.1318259042053119,
                   0.1318259042053119 + 3e-13}, 3000},
    {"far outside", {1e300, 1.5e300, -1e300, 1e300}, 100},
    {"on the circle", {-2, 2, -2, 2}, 100},
    {"boundary", {-0.748, -0.742, 0.099, 0.1035}, 5000},
    {"seahorse, high limit", {-0.7453, -0.7449, 0.1127, 0.1130}, 20000},
};

void expectFastEqualsPlain(Iteration it, Colouring colouring, const ViewCase& v, uint32_t w,
                           uint32_t h) {
  Surface want = newImage(w, h), got = newImage(w, h);
  if (it == Iteration::quadratic) {
    referenceMandelbrot(want.get(), v.bounds, v.limit, colouring == Colouring::smoothGrey);
  } else {
    referenceCubicVariant(want.get(), v.bounds, v.limit);
  }
  PixelGrid grid = gridFor(v.bounds.xMin, v.bounds.xMax, v.bounds.yMin, v.bounds.yMax, w, h);
  memset(got->pixels, 0, size_t(got->pitch) * h);
  renderEscapePicture(it, colouring, grid, v.limit, true, packingOf(got->format),
                      static_cast<uint8_t*>(got->pixels), got->pitch);
  EXPECT_EQ(firstDifference(got.get(), want.get()), "") << v.name << ", " << w << "x" << h;
}

class WholePicturesOnTarget : public OnTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(WholePicturesOnTarget);

TEST_P(WholePicturesOnTarget, FastEqualsPlainAtEveryWidth) {
  for (uint32_t w : {2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 65u}) {
    for (const ViewCase& v : VIEWS) {
      expectFastEqualsPlain(Iteration::quadratic, Colouring::smoothGrey, v, w, 5);
      expectFastEqualsPlain(Iteration::quadratic, Colouring::threeSine, v, w, 3);
      expectFastEqualsPlain(Iteration::cubic, Colouring::cubicTable, v, w, 3);
    }
  }
}

// The kernel changes how it steps a pixel after its first few steps, at
// the end of each unchecked batch and near the limit, and steps low limits
// differently from high ones; every limit in two stretches, read off the
// kernel's shape, so that each of those hand-overs meets the limit
// somewhere: from 3 (0, 1 and 2 are views of their own) through the first
// steps, lockstep and the batch and a half after it; and from half a
// lockstep below the last limit at which lockstep runs to the end to a
// batch and a half past it.
TEST_P(WholePicturesOnTarget, EveryLimitInTwoStretches) {
  const uint32_t batch = uint32_t(KERNEL.batch), lockstep = uint32_t(KERNEL.lockstepMax);
  std::vector<uint32_t> limits;
  for (uint32_t limit = 3; limit <= lockstep + batch + batch / 2; ++limit) limits.push_back(limit);
  for (uint32_t limit = KERNEL.lockstepWhole - lockstep / 2;
       limit <= KERNEL.lockstepWhole + batch + batch / 2; ++limit) {
    limits.push_back(limit);
  }
  for (uint32_t limit : limits) {
    const ViewCase v{"start", {-2, 1, -1, 1}, limit};
    SCOPED_TRACE("limit " + std::to_string(limit));
    expectFastEqualsPlain(Iteration::quadratic, Colouring::smoothGrey, v, 67, 41);
    expectFastEqualsPlain(Iteration::cubic, Colouring::cubicTable, v, 67, 41);
  }
}

// ---- Bands and spans of a picture ------------------------------------------------

// The plain loops' whole picture of the view, w x h, in the colouring given.
Surface plainPicture(Iteration it, Colouring colouring, const ViewCase& v, uint32_t w, uint32_t h) {
  Surface want = newImage(w, h);
  if (it == Iteration::quadratic) {
    referenceMandelbrot(want.get(), v.bounds, v.limit, colouring == Colouring::smoothGrey);
  } else {
    referenceCubicVariant(want.get(), v.bounds, v.limit);
  }
  return want;
}

// A piece of a picture drawn on its own, as quendrik-render draws a band
// or a poster too wide for a row at once: rows from `first` (rows > 0), or
// pixels from `first` in reading order (rows == 0). Smooth grey is
// coloured 256 levels at a time, so rows and spans wider than that are
// among them; spans are coloured 4096 pixels at a time, so spans longer
// than that too.
struct PieceCase {
  const char* name;
  Iteration iteration;
  Colouring colouring;
  ViewCase view;
  uint32_t width, height;
  uint64_t first;
  uint32_t rows;   // rows of a band; 0 for a span
  uint32_t count;  // pixels of a span
};

const ViewCase BOUNDARY_VIEW{"boundary", {-0.748, -0.742, 0.099, 0.1035}, 1500};
const ViewCase START_VIEW{"start", {-2, 1, -1, 1}, 400};

const PieceCase PIECES[] = {
    {"grey band from row 3", Iteration::quadratic, Colouring::smoothGrey, BOUNDARY_VIEW, 37, 9, 3, 4, 0},
    {"grey last row", Iteration::quadratic, Colouring::smoothGrey, START_VIEW, 37, 9, 8, 1, 0},
    {"grey rows 300 wide", Iteration::quadratic, Colouring::smoothGrey, BOUNDARY_VIEW, 300, 7, 2, 3, 0},
    {"grey rows 513 wide", Iteration::quadratic, Colouring::smoothGrey, START_VIEW, 513, 5, 1, 4, 0},
    {"sine band from row 5", Iteration::quadratic, Colouring::threeSine, BOUNDARY_VIEW, 65, 11, 5, 6, 0},
    {"cubic band from row 1", Iteration::cubic, Colouring::cubicTable, START_VIEW, 33, 6, 1, 2, 0},
    {"grey span mid-row", Iteration::quadratic, Colouring::smoothGrey, BOUNDARY_VIEW, 37, 9, 41, 0, 150},
    {"grey span past two chunks", Iteration::quadratic, Colouring::smoothGrey, BOUNDARY_VIEW, 300, 30,
     1234, 0, 4500},
    {"sine span past a chunk", Iteration::quadratic, Colouring::threeSine, START_VIEW, 257, 20, 300, 0,
     4097},
    {"cubic span of the last pixels", Iteration::cubic, Colouring::cubicTable, START_VIEW, 33, 6, 190, 0,
     8},
};

// Each piece drawn into its place in a copy of the plain picture, which
// must then be the plain picture itself: the first differing pixel is
// named in the whole picture's columns and rows.
TEST_P(WholePicturesOnTarget, BandsAndSpansEqualTheirPartOfThePlainPicture) {
  for (const PieceCase& c : PIECES) {
    SCOPED_TRACE(c.name);
    Surface want = plainPicture(c.iteration, c.colouring, c.view, c.width, c.height);
    Surface got = copyOf(want.get());
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(uint32_t(got->pitch), c.width * 4) << "rows packed one after another";
    const ViewBounds& b = c.view.bounds;
    PixelGrid grid = gridFor(b.xMin, b.xMax, b.yMin, b.yMax, c.width, c.height);
    uint8_t* at = static_cast<uint8_t*>(got->pixels) + c.first * (c.rows > 0 ? got->pitch : 4);
    size_t pixels = c.rows > 0 ? size_t(c.rows) * c.width : c.count;
    // Garbage where the piece goes, so that a pixel left undrawn shows.
    memset(at, 0x5A, pixels * 4);
    std::vector<uint32_t> counts(pixels);
    std::vector<double> magnitudes(pixels);
    if (c.rows > 0) {
      renderEscapeRows(c.iteration, c.colouring, grid, uint32_t(c.first), c.rows, c.view.limit, true,
                       packingOf(got->format), counts.data(), magnitudes.data(), at, got->pitch);
    } else {
      renderEscapeSpan(c.iteration, c.colouring, grid, c.first, c.count, c.view.limit, true,
                       packingOf(got->format), counts.data(), magnitudes.data(), at);
    }
    EXPECT_EQ(firstDifference(got.get(), want.get()), "");
  }
}

TEST(WholePictures, FullSizeStartViewAndBoundaryAtHighLimits) {
  const ViewCase big[] = {
      {"start", {-2, 1, -1, 1}, 200},
      {"start", {-2, 1, -1, 1}, 2500},
      {"boundary", {-0.748, -0.742, 0.099, 0.1035}, 2500},
  };
  for (const ViewCase& v : big) {
    expectFastEqualsPlain(Iteration::quadratic, Colouring::smoothGrey, v, 800, 600);
    expectFastEqualsPlain(Iteration::quadratic, Colouring::threeSine, v, 800, 600);
  }
  expectFastEqualsPlain(Iteration::cubic, Colouring::cubicTable, big[1], 800, 600);
}

TEST(WholePictures, ColourTableEqualsPlain) {
  Surface want = newImage(800, 600), got = newImage(800, 600);
  referenceColorTable(want.get());
  renderColorTablePicture(800, 600, packingOf(got->format), static_cast<uint8_t*>(got->pixels),
                          got->pitch);
  EXPECT_EQ(firstDifference(got.get(), want.get()), "");
  // Spot pixels written out.
  EXPECT_EQ(pixelAt(got.get(), 0, 1), SDL_MapRGB(got->format, 13, 251, 251));
  EXPECT_EQ(pixelAt(got.get(), 200, 0), SDL_MapRGB(got->format, 3, 90, 86));
}

TEST(WholePictures, CycleDetectionNeverChangesAPicture) {
  // Near the boundary at high limits: points that cycle exactly are interior
  // in both; the check is that nothing the plain loop sees escape is lost.
  const ViewCase views[] = {
      {"boundary", {-0.748, -0.742, 0.099, 0.1035}, 20000},
      {"cardioid cusp", {0.249, 0.251, -0.001, 0.001}, 20000},
      {"period-3 bulb edge", {-0.1255, -0.1215, 0.7425, 0.7455}, 20000},
  };
  for (const ViewCase& v : views) {
    PixelGrid grid = gridFor(v.bounds.xMin, v.bounds.xMax, v.bounds.yMin, v.bounds.yMax, 96, 72);
    std::vector<uint32_t> with(96 * 72), without(96 * 72);
    std::vector<double> m1(96 * 72), m2(96 * 72);
    escapeRows(Iteration::quadratic, grid, 0, 72, v.limit, true, with.data(), m1.data());
    escapeRows(Iteration::quadratic, grid, 0, 72, v.limit, false, without.data(), m2.data());
    EXPECT_EQ(firstDifference(with.data(), without.data(), 96, 72), "") << v.name;
    EXPECT_EQ(firstDifference(m1.data(), m2.data(), 96, 72), "") << v.name << ": |z|^2";
    for (uint32_t i = 0; i < 96 * 72; i += 97) {
      double cx = grid.x0 + (i % 96) * grid.stepX, cy = grid.y0 - (i / 96) * grid.stepY;
      ReferenceOrbit o = referenceQuadratic(cx, cy, v.limit);
      EXPECT_EQ(with[i], o.escaped ? o.count : NEVER_ESCAPES) << v.name << " pixel " << i;
      if (o.escaped) {
        EXPECT_EQ(m1[i], o.magnitude) << v.name << " pixel " << i;
      }
    }
  }
}

}  // namespace
