// The deep-zoom library against the plain loop in MPFR: pictures of
// minibrots and Misiurewicz points found by Newton's method, from 1e-20 to
// past 1e-1000 wide, both colourings and the cubic variant, compared pixel
// by pixel on every pixel the MPFR loop itself settles (the same colour at
// the picture's precision and 64 bits beyond); each case also shows that
// it went down the paths it is there for. Then the decimal numbers, the
// views and the threshold between double and deep.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "deep/deep.h"
#include "deep/inside.h"
#include "deep_support.h"

namespace {

DeepNumber number(const std::string& text) {
  DeepNumber n;
  std::string why;
  EXPECT_TRUE(parseDeepNumber(text, &n, &why)) << text << ": " << why;
  return n;
}

// x + k * w as decimal text, at `bits` bits.
std::string offsetText(const std::string& x, double k, const std::string& w, uint32_t bits) {
  mpfr_t a, b;
  mpfr_inits2(bits, a, b, nullptr);
  mpfr_set_str(a, x.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(b, w.c_str(), 10, MPFR_RNDN);
  mpfr_mul_d(b, b, k, MPFR_RNDN);
  mpfr_add(a, a, b, MPFR_RNDN);
  mpfr_exp_t e;
  char* t = mpfr_get_str(nullptr, &e, 10, 0, a, MPFR_RNDN);
  std::string s = t;
  mpfr_free_str(t);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  mpfr_clears(a, b, nullptr);
  return (negative ? "-0." : "0.") + s + "e" + std::to_string(e);
}

// -log10 |x| for a decimal of any size (atof would underflow).
double depthOf(const char* text) {
  DeepNumber n = number(text);
  return -static_cast<double>(n.exponent + static_cast<int64_t>(n.digits.size()) - 1);
}

enum class Finder { nucleus, misiurewicz, boundary };

// Which of the renderer's paths a case must reach.
enum Paths : unsigned {
  REBASES = 1,
  SKIPS = 2,
  EXTENDED = 4,
  FALLBACK = 8,
  ALL_FALLBACK = 16,
};

struct DeepCase {
  const char* name;
  Iteration iteration;
  Colouring colouring;
  Finder finder;
  const char* x;  // where Newton's method starts (or the boundary's inner end)
  const char* y;
  uint32_t preperiod, period;
  const char* width;   // the view's width; for a nucleus, this many minibrot sizes
  uint32_t w, h, limit;
  uint32_t sample;     // every sample-th pixel against the MPFR loop
  double referenceAt;  // 0, or the reference this many widths right of the centre
  double errorScale;
  unsigned paths;
};

// Places: (1e-11, 1), (1e-47, 1), (1e-160, 1), (1e-500, 1) lead Newton's
// method to minibrots near the Misiurewicz point i of periods 30, 125,
// 426 and 1329, some 1e-22, 1e-94, 1e-320 and 1e-999 across (the last
// shows its surroundings only from 1e-997 in, where escapes take nine
// periods). The
// Misiurewicz points: i (z_4 = z_2) and the tip -2 (z_3 = z_2).
const DeepCase CASES[] = {
    {"Minibrot1e22Smooth", Iteration::quadratic, Colouring::smoothGrey, Finder::nucleus,
     "1e-11", "1", 0, 30, "4", 48, 36, 3000, 1, 0, 1, REBASES | SKIPS},
    {"Minibrot1e22ThreeSine", Iteration::quadratic, Colouring::threeSine, Finder::nucleus,
     "1e-11", "1", 0, 30, "40", 33, 25, 2000, 1, 0, 1, REBASES | SKIPS},
    {"Minibrot1e94Smooth", Iteration::quadratic, Colouring::smoothGrey, Finder::nucleus,
     "1e-47", "1", 0, 125, "5", 32, 24, 3000, 1, 0, 1, REBASES | SKIPS},
    {"Minibrot1e94ThreeSine", Iteration::quadratic, Colouring::threeSine, Finder::nucleus,
     "1e-47", "1", 0, 125, "50", 36, 27, 3000, 1, 0, 1, REBASES | SKIPS},
    {"Minibrot1e320Smooth", Iteration::quadratic, Colouring::smoothGrey, Finder::nucleus,
     "1e-160", "1", 0, 426, "20", 32, 24, 8000, 7, 0, 1, REBASES | SKIPS | EXTENDED},
    {"Minibrot1e997Smooth", Iteration::quadratic, Colouring::smoothGrey, Finder::nucleus,
     "1e-500", "1", 0, 1329, "300", 32, 24, 16000, 97, 0, 1, REBASES | SKIPS | EXTENDED},
    {"MisiurewiczI1e1000Smooth", Iteration::quadratic, Colouring::smoothGrey,
     Finder::misiurewicz, "0.01", "1.01", 2, 2, "1e-1000", 32, 24, 4000, 13, 0, 1,
     SKIPS | EXTENDED},
    {"MisiurewiczI1e30Smooth", Iteration::quadratic, Colouring::smoothGrey, Finder::misiurewicz,
     "0.01", "1.01", 2, 2, "1e-30", 40, 30, 2000, 1, 0, 1, SKIPS},
    {"MisiurewiczTip1e60ThreeSine", Iteration::quadratic, Colouring::threeSine,
     Finder::misiurewicz, "-1.99", "0", 2, 1, "3e-60", 32, 24, 3000, 1, 0, 1, 0},
    {"MisiurewiczI1e400Smooth", Iteration::quadratic, Colouring::smoothGrey,
     Finder::misiurewicz, "0.01", "1.01", 2, 2, "2e-400", 32, 24, 3000, 5, 0, 1,
     SKIPS | EXTENDED},
    {"Cubic1e20", Iteration::cubic, Colouring::cubicTable, Finder::boundary, "0.3", "0",
     0, 0, "1e-20", 40, 30, 2000, 1, 0, 1, SKIPS},
    {"Cubic1e60", Iteration::cubic, Colouring::cubicTable, Finder::boundary, "0", "0.3", 0, 0,
     "1e-60", 32, 24, 2000, 1, 0, 1, SKIPS},
    {"Cubic1e330", Iteration::cubic, Colouring::cubicTable, Finder::boundary, "0.3", "0.3",
     0, 0, "1e-330", 32, 24, 1500, 3, 0, 1, SKIPS | EXTENDED},
    // A reference off the minibrot, which escapes long before the limit:
    // every interior pixel goes back to its start again and again.
    {"ReferenceEscapesEarly", Iteration::quadratic, Colouring::smoothGrey, Finder::nucleus,
     "1e-11", "1", 0, 30, "4", 32, 24, 3000, 1, 0.45, 1, REBASES},
    // Error bounds grown beyond any use: every pixel by the MPFR loop.
    {"EveryPixelByMpfr", Iteration::quadratic, Colouring::smoothGrey, Finder::nucleus, "1e-11",
     "1", 0, 30, "4", 16, 12, 1000, 1, 0, 1e250, ALL_FALLBACK},
};

// A point of the cubic set's boundary, within 2^-bits, by halving the
// segment from (x, y) (inside) to (x + 2, y) (outside).
Centre boundaryPoint(const char* x, const char* y, uint32_t bits, uint32_t limit) {
  mpfr_t lo, hi, mid;
  mpfr_inits2(bits + 16, lo, hi, mid, nullptr);
  mpfr_set_str(lo, x, 10, MPFR_RNDN);
  mpfr_add_ui(hi, lo, 2, MPFR_RNDN);
  DeepNumber ny = number(y);
  for (uint32_t k = 0; k < bits; ++k) {
    mpfr_add(mid, lo, hi, MPFR_RNDN);
    mpfr_div_2ui(mid, mid, 1, MPFR_RNDN);
    mpfr_exp_t e;
    char* t = mpfr_get_str(nullptr, &e, 10, 0, mid, MPFR_RNDN);
    std::string s = t;
    mpfr_free_str(t);
    bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    DeepNumber nx = number((negative ? "-0." : "0.") + s + "e" + std::to_string(e));
    // A view of no size: its pixels are all the point itself.
    DeepView v{{nx, 1}, {nx, 1}, {ny, 1}, {ny, 1}};
    DeepPixel p = testMpfrPixel(v, 2, 2, 0, 0, Iteration::cubic, limit, bits + 16);
    mpfr_set(p.count == NEVER_ESCAPES ? lo : hi, mid, MPFR_RNDN);
  }
  mpfr_exp_t e;
  char* t = mpfr_get_str(nullptr, &e, 10, 0, lo, MPFR_RNDN);
  std::string s = t;
  mpfr_free_str(t);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  mpfr_clears(lo, hi, mid, nullptr);
  return Centre{(negative ? "-0." : "0.") + s + "e" + std::to_string(e), y};
}

class DeepPictures : public testing::TestWithParam<DeepCase> {};

TEST_P(DeepPictures, EqualTheMpfrLoopOnEverySettledPixel) {
  const DeepCase& c = GetParam();
  // The centre and the view.
  double depth = depthOf(c.width);
  Centre centre;
  std::string width = c.width;
  if (c.finder == Finder::nucleus) {
    uint32_t bits = static_cast<uint32_t>(3.33 * (2 * depthOf(c.x) + 10)) + 128;
    ASSERT_TRUE(findNucleus(c.x, c.y, c.period, bits, &centre));
    double size = minibrotSizeLog10(centre, c.period, bits);
    char text[64];
    snprintf(text, sizeof text, "%se%d", c.width, static_cast<int>(floor(size)));
    width = text;
    depth = -floor(size);
  } else if (c.finder == Finder::misiurewicz) {
    uint32_t bits = static_cast<uint32_t>(3.33 * depth) + 128;
    ASSERT_TRUE(findMisiurewicz(c.x, c.y, c.preperiod, c.period, bits, &centre));
  } else {
    centre = boundaryPoint(c.x, c.y, static_cast<uint32_t>(3.33 * depth) + 32, c.limit / 4);
  }
  DeepView view;
  std::string why;
  ASSERT_TRUE(deepViewAround(number(centre.x), number(centre.y), number(width), c.w, c.h,
                             &view, &why))
      << why;
  ASSERT_FALSE(doubleResolves(view, c.w, c.h));
  DeepOptions options;
  options.errorScale = c.errorScale;
  if (c.referenceAt != 0) {
    options.ownReference = true;
    uint32_t bits = static_cast<uint32_t>(3.33 * depth) + 128;
    options.referenceX = number(offsetText(centre.x, c.referenceAt, width, bits));
    options.referenceY = number(centre.y);
  }
  DeepPicture* picture =
      planDeepPicture(view, c.w, c.h, c.iteration, c.limit, c.colouring, options, &why);
  ASSERT_NE(picture, nullptr) << why;
  std::vector<uint32_t> counts(size_t(c.w) * c.h);
  std::vector<double> magnitudes(counts.size());
  drawDeepRows(picture, 0, c.h, counts.data(), magnitudes.data());
  const DeepPlanInfo info = deepPlanInfo(picture);
  const DeepCounters n = deepCounters(picture);
  freeDeepPicture(picture);

  uint32_t compared = 0, sampled = 0, escaped = 0, interior = 0;
  for (uint32_t k = 0; k < counts.size(); k += c.sample) {
    uint32_t x = k % c.w, y = k / c.w;
    ++sampled;
    DeepPixel want = testMpfrPixel(view, c.w, c.h, x, y, c.iteration, c.limit, info.precision);
    DeepPixel beyond =
        testMpfrPixel(view, c.w, c.h, x, y, c.iteration, c.limit, info.precision + 64);
    uint32_t wantColour = colourOf(c.colouring, want);
    if (want.count != beyond.count || wantColour != colourOf(c.colouring, beyond)) continue;
    ++compared;
    (want.count == NEVER_ESCAPES ? interior : escaped) += 1;
    uint32_t got = colourOf(c.colouring, DeepPixel{counts[k], magnitudes[k]});
    ASSERT_EQ(got, wantColour) << "first difference at x " << x << ", y " << y << ": got 0x"
                               << std::hex << got << " (count " << std::dec << counts[k]
                               << "), want 0x" << std::hex << wantColour << " (count "
                               << std::dec << want.count << ")";
  }
  // Most pixels settle, and the picture is not all of one kind.
  EXPECT_GE(compared * 10, sampled * 9);
  EXPECT_GT(escaped, 0u);
  printf("%s: width %s, %u bits, orbit %llu%s, %u of %u pixels settled (%u interior); "
         "steps %llu (%llu extended), skipped %llu in %llu (%llu extended), rebases %llu, MPFR %llu "
         "(escape %llu, level %llu, bound %llu)\n",
         c.name, width.c_str(), info.precision, (unsigned long long)info.orbitLength,
         info.referenceEscaped ? " escaped" : "", compared, sampled, interior,
         (unsigned long long)n.steps, (unsigned long long)n.extendedSteps,
         (unsigned long long)n.skipped, (unsigned long long)n.skips,
         (unsigned long long)n.extendedSkips, (unsigned long long)n.rebases, (unsigned long long)n.mpfrPixels,
         (unsigned long long)n.escapeUnsure, (unsigned long long)n.levelUnsure,
         (unsigned long long)n.boundLost);
  if (c.paths & REBASES) {
    EXPECT_GT(n.rebases, 0u);
  }
  if (c.paths & SKIPS) {
    EXPECT_GT(n.skipped, 0u);
  }
  if (c.paths & EXTENDED) {
    EXPECT_TRUE(info.extendedRange);
    EXPECT_GT(n.extendedSteps + n.extendedSkips, 0u);
  }
  if (c.paths & ALL_FALLBACK) {
    EXPECT_EQ(n.mpfrPixels, counts.size());
  }
  if (c.referenceAt != 0) {
    EXPECT_TRUE(info.referenceEscaped);
  }
  // Far fewer pixels by MPFR than by the orbit, where not forced (the
  // tip of the needle, -2, has the most: the orbits of its pixels run
  // along |z| = 2, within their error of it, for a while).
  if (!(c.paths & ALL_FALLBACK)) {
    EXPECT_LT(n.mpfrPixels * 10, counts.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeepPictures, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<DeepCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace

namespace {

// ---- Decimal numbers ----------------------------------------------------

struct ReadCase {
  const char* text;
  bool negative;
  const char* digits;
  int64_t exponent;
};

TEST(DeepNumbers, ReadExactly) {
  const ReadCase cases[] = {
      {"-0.74364388703715870475e0", true, "74364388703715870475", -20},
      {"6e-93", false, "6", -93},
      {"1e-1000", false, "1", -1000},
      {"+12.5E+3", false, "125", 2},
      {".5", false, "5", -1},
      {"5.", false, "5", 0},
      {"-0.000", false, "", 0},
      {"1200", false, "12", 2},
      {"0.00100e3", false, "1", 0},
  };
  for (const ReadCase& c : cases) {
    DeepNumber n;
    std::string why;
    ASSERT_TRUE(parseDeepNumber(c.text, &n, &why)) << c.text << ": " << why;
    EXPECT_EQ(n.negative, c.negative) << c.text;
    EXPECT_EQ(n.digits, c.digits) << c.text;
    EXPECT_EQ(n.exponent, c.exponent) << c.text;
  }
}

struct RefusalCase {
  std::string text;
  const char* reason;  // a part of the reason given
};

TEST(DeepNumbers, RefuseWithAReason) {
  const RefusalCase cases[] = {
      {"", "not a decimal number"},
      {"abc", "not a decimal number"},
      {"nan", "not a decimal number"},
      {"inf", "not a decimal number"},
      {"-", "not a decimal number"},
      {".", "not a decimal number"},
      {"0x1p3", "not a decimal number"},
      {"1.2.3", "not a decimal number"},
      {" 1", "not a decimal number"},
      {"1 ", "not a decimal number"},
      {"--1", "not a decimal number"},
      {"1e", "no digits in its exponent"},
      {"1e+", "no digits in its exponent"},
      {"1e99999999999", "exponent beyond"},
      {"1e-100001", "digits beyond"},
      {"1e100000", "digits beyond"},
      {std::string(DEEP_MAX_DIGITS + 1, '7'), "more than"},
  };
  for (const RefusalCase& c : cases) {
    DeepNumber n;
    std::string why;
    EXPECT_FALSE(parseDeepNumber(c.text, &n, &why)) << c.text.substr(0, 40);
    EXPECT_NE(why.find(c.reason), std::string::npos)
        << c.text.substr(0, 40) << ": \"" << why << "\"";
  }
}

// ---- Views and the threshold ----------------------------------------------

TEST(DeepViews, AroundACentreHaveTheExactHeight) {
  // 1 wide about (0, 0) at 3x2: 2/3 tall, so y from -1/3 to 1/3 exactly.
  DeepView v;
  std::string why;
  ASSERT_TRUE(deepViewAround(number("0"), number("0"), number("1"), 3, 2, &v, &why)) << why;
  ViewBounds b = nearestBounds(v);
  EXPECT_EQ(b.xMin, -0.5);
  EXPECT_EQ(b.xMax, 0.5);
  EXPECT_EQ(b.yMin, -1.0 / 3);
  EXPECT_EQ(b.yMax, 1.0 / 3);
  // Column 1 of 3 is the centre, exactly, whatever the centre's digits.
  ASSERT_TRUE(deepViewAround(number("-1.25e-400"), number("3e-401"), number("1e-410"), 3, 3,
                             &v, &why));
  DeepPixel centre = mpfrPixel(v, 3, 3, 1, 1, Iteration::quadratic, 50, 2000);
  EXPECT_EQ(centre.count, NEVER_ESCAPES);
}

TEST(DeepViews, RefuseAWidthNotAboveZeroAndSidesWithoutLength) {
  const char* widths[] = {"0", "-1e-30", "-0"};
  for (const char* w : widths) {
    DeepView v;
    std::string why;
    EXPECT_FALSE(deepViewAround(number("0"), number("0"), number(w), 8, 6, &v, &why)) << w;
    EXPECT_NE(why.find("not above zero"), std::string::npos) << why;
  }
  DeepView v;
  std::string why;
  EXPECT_FALSE(deepViewFromBounds(number("1e-30"), number("0.1e-29"), number("0"), number("1"),
                                  &v, &why));
  EXPECT_NE(why.find("no width"), std::string::npos) << why;
  EXPECT_FALSE(deepViewFromBounds(number("0"), number("1"), number("2"), number("2.0"), &v,
                                  &why));
  EXPECT_NE(why.find("no height"), std::string::npos) << why;
}

struct ThresholdCase {
  const char* x0;
  const char* x1;
  const char* y0;
  const char* y1;
  uint32_t width, height;
  bool doubleResolves;
};

TEST(DeepViews, TheThresholdOnBothSides) {
  const ThresholdCase cases[] = {
      // The start view, and views 1e-9 wide at ordinary places, at the
      // window's size and at a poster's: double.
      {"-2", "1", "-1", "1", 800, 600, true},
      {"-0.7436438870", "-0.7436438860", "0.1318259040", "0.1318259047", 800, 600, true},
      {"-0.7436438870", "-0.7436438860", "0.1318259040", "0.1318259047", 16384, 12288, true},
      // 1e-13 wide there: deep.
      {"-0.74364388703720", "-0.74364388703710", "0.13182590420530", "0.13182590420538", 800,
       600, false},
      // A step of exactly 64 units in the last place of 1 (2^-46): double;
      // 63 units: deep.
      {"1", "1.0000000000000142108547152020037174224853515625", "0", "1", 2, 2, true},
      {"1", "1.0000000000000139888101102769724093377590179443359375", "0", "1", 2, 2, false},
      // Near 0 the units are small, but a step below 2^-960 is deep.
      {"0", "1e-280", "0", "1e-280", 4, 4, true},
      {"0", "1e-300", "0", "1e-300", 4, 4, false},
      // Beyond doubles' range altogether: deep.
      {"1e400", "2e400", "0", "1", 4, 4, false},
  };
  for (const ThresholdCase& c : cases) {
    DeepView v;
    std::string why;
    ASSERT_TRUE(deepViewFromBounds(number(c.x0), number(c.x1), number(c.y0), number(c.y1), &v,
                                   &why))
        << why;
    EXPECT_EQ(doubleResolves(v, c.width, c.height), c.doubleResolves)
        << c.x0 << ".." << c.x1 << " at " << c.width << "x" << c.height;
  }
}

// ---- The library's MPFR loop, spans, rows --------------------------------

TEST(DeepPictures, TheLibrarysMpfrLoopIsThePlainLoop) {
  Centre centre;
  ASSERT_TRUE(findNucleus("1e-11", "1", 30, 300, &centre));
  DeepView v;
  std::string why;
  ASSERT_TRUE(deepViewAround(number(centre.x), number(centre.y), number("3e-21"), 9, 7, &v,
                             &why));
  const Iteration iterations[] = {Iteration::quadratic, Iteration::cubic};
  for (Iteration it : iterations) {
    for (uint32_t k = 0; k < 63; k += 5) {
      DeepPixel a = mpfrPixel(v, 9, 7, k % 9, k / 9, it, 2000, 200);
      DeepPixel b = testMpfrPixel(v, 9, 7, k % 9, k / 9, it, 2000, 200);
      EXPECT_EQ(a.count, b.count) << k;
      EXPECT_EQ(a.magnitude, b.magnitude) << k;
    }
  }
}

TEST(DeepPictures, SpansAndRowsDrawTheSamePixels) {
  Centre centre;
  ASSERT_TRUE(findNucleus("1e-47", "1", 125, 500, &centre));
  DeepView v;
  std::string why;
  ASSERT_TRUE(deepViewAround(number(centre.x), number(centre.y), number("2e-92"), 19, 11, &v,
                             &why));
  DeepPicture* p = planDeepPicture(v, 19, 11, Iteration::quadratic, 2000, Colouring::smoothGrey,
                                   DeepOptions{}, &why);
  ASSERT_NE(p, nullptr) << why;
  std::vector<uint32_t> rows(19 * 11), span(rows.size());
  std::vector<double> rowMagnitudes(rows.size()), spanMagnitudes(rows.size());
  drawDeepRows(p, 0, 11, rows.data(), rowMagnitudes.data());
  // Spans across row ends, of odd lengths.
  for (uint32_t first = 0; first < rows.size(); first += 23) {
    uint32_t count = std::min<uint32_t>(23, static_cast<uint32_t>(rows.size()) - first);
    drawDeepSpan(p, first, count, span.data() + first, spanMagnitudes.data() + first);
  }
  freeDeepPicture(p);
  for (size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(span[k], rows[k]) << "pixel " << k;
    ASSERT_EQ(spanMagnitudes[k], rowMagnitudes[k]) << "pixel " << k;
  }
}

// ---- The extended exponent -------------------------------------------------

// Within doubles' range an Fx operation rounds exactly as double's; and
// comparisons hold whatever the signs.
TEST(DeepExtendedExponent, ActsAsDoubleWithinItsRange) {
  const double values[] = {0.0, 1.0, -1.0, 3.5, -0.1, 1e-300, -7e-200, 2.5e250, 1 + 0x1p-52,
                           -(1 + 0x1p-52), 0x1p-1000, 6.02e23, -1e-10};
  for (double a : values) {
    for (double b : values) {
      Fx fa = fxOf(a), fb = fxOf(b);
      EXPECT_EQ(fxDouble(fa * fb), a * b) << a << " * " << b;
      EXPECT_EQ(fxDouble(fa + fb), a + b) << a << " + " << b;
      EXPECT_EQ(fxDouble(fa - fb), a - b) << a << " - " << b;
      EXPECT_EQ(fa < fb, a < b) << a << " < " << b;
      EXPECT_EQ(fa <= fb, a <= b) << a << " <= " << b;
      if (a >= 0) {
        EXPECT_EQ(fxDouble(fxSqrt(fa)), sqrt(a)) << a;
      }
    }
  }
  // Beyond doubles' range, still exact in the exponent.
  Fx tiny = fxOf(1.5, -5000), huge = fxOf(-1.25, 7000);
  EXPECT_EQ((tiny * huge).e, 2000);
  EXPECT_EQ((tiny * huge).m, -1.875);
  EXPECT_TRUE(huge < tiny);
  EXPECT_TRUE(fxOf(0) < tiny);
  EXPECT_TRUE(huge < fxOf(0));
  EXPECT_EQ((tiny + huge).m, huge.m);  // far below it: dropped
  EXPECT_EQ(fxSqrt(fxOf(1, -5001)).e, -2501);
}

}  // namespace
