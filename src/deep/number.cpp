// Exact decimal numbers and deep views: reading them, their exact
// rationals, the exact pixel grid, the nearest doubles and the threshold
// between the double renderer and this library.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "deep/inside.h"

namespace {

// Hands back false so that a caller can refuse and return in one statement. A null why drops the
// message, as exactViewOfDoubles asks.
bool refuse(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// Digits without leading zeros, and trailing zeros moved into the exponent,
// so that every value has one form.
void tidy(DeepNumber& n) {
  size_t lead = n.digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    // All zeros or no digits: sign and exponent go too, so "-0.00" becomes the one zero, whose
    // empty digits are what the other functions test for.
    n = DeepNumber{};
    return;
  }
  n.digits.erase(0, lead);
  size_t last = n.digits.find_last_not_of('0');
  // The exponent is adjusted while digits still has its full size. "1200" with exponent 0 has last
  // = 1, so the exponent grows by 4 - 1 - 1 = 2 and the digits become "12".
  n.exponent += static_cast<int64_t>(n.digits.size() - 1 - last);
  n.digits.resize(last + 1);
}

// n as an integer times 10^exponent, for exponent <= n.exponent.
void scaledInteger(mpz_t out, const DeepNumber& n, int64_t exponent) {
  if (n.digits.empty()) {
    mpz_set_ui(out, 0);
    return;
  }
  mpz_set_str(out, n.digits.c_str(), 10);
  mpz_t p;
  mpz_init(p);
  // An exponent above n.exponent would wrap to a huge power here. 12e3 asked for at exponent -1
  // becomes 12 * 10^4 = 120000.
  mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(n.exponent - exponent));
  mpz_mul(out, out, p);
  mpz_clear(p);
  if (n.negative) mpz_neg(out, out);
}

DeepNumber numberOf(const mpz_t value, int64_t exponent) {
  DeepNumber n;
  n.negative = mpz_sgn(value) < 0;
  char* text = mpz_get_str(nullptr, 10, value);
  n.digits = text + (n.negative ? 1 : 0);
  void (*freeText)(void*, size_t);
  // GMP allocated the text with its own allocator, which a program may replace, so it must go back
  // through the matching free function, with its size including the final zero byte.
  mp_get_memory_functions(nullptr, nullptr, &freeText);
  freeText(text, strlen(text) + 1);
  n.exponent = exponent;
  tidy(n);
  return n;
}

// a * x + b * y, exactly, for small whole a and b.
DeepNumber combine(long a, const DeepNumber& x, long b, const DeepNumber& y) {
  // Both numbers are brought to the smaller exponent, where both are whole: 15e-1 and 2e3 meet at
  // -1 as 15 and 20000. A zero takes the other's exponent, so that adding 0 to 5e200 does not
  // write out 200 zeros.
  int64_t e = std::min(x.digits.empty() ? y.exponent : x.exponent,
                       y.digits.empty() ? x.exponent : y.exponent);
  mpz_t u, v;
  mpz_inits(u, v, nullptr);
  scaledInteger(u, x, e);
  scaledInteger(v, y, e);
  mpz_mul_si(u, u, a);
  mpz_mul_si(v, v, b);
  mpz_add(u, u, v);
  DeepNumber n = numberOf(u, e);
  mpz_clears(u, v, nullptr);
  return n;
}

// The sign of the exact difference x - y; tidy leaves its digits empty exactly when the two are
// equal, however they were written.
int compare(const DeepNumber& x, const DeepNumber& y) {
  DeepNumber d = combine(1, x, -1, y);
  return d.digits.empty() ? 0 : d.negative ? -1 : 1;
}

// The nearest double, rounded once as strtod rounds a decimal (subnormals
// too): a bound given as a decimal is the double its text reads as.
double nearestDouble(const DeepRational& r) {
  if (r.denominator == 1) return strtod(deepNumberDecimal(r.numerator).c_str(), nullptr);
  mpq_t q;
  mpq_init(q);
  setRational(q, r);
  // The exponent range is MPFR's global state, not f's own, so it is saved here and put back
  // below; left narrowed, it would clip later MPFR work to doubles' range.
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  // MPFR's significands lie in [1/2, 1), so the smallest subnormal, 2^-1074, has exponent -1073
  // here, and the largest doubles have 1024.
  mpfr_set_emin(-1073);  // doubles' range, subnormals included
  mpfr_set_emax(1024);
  mpfr_t f;
  mpfr_init2(f, 53);
  int inexact = mpfr_set_q(f, q, MPFR_RNDN);
  // A subnormal has fewer than 53 bits, so f must be rounded again; inexact tells which way the
  // first rounding went, and with it the result is as if rounded once.
  mpfr_subnormalize(f, inexact, MPFR_RNDN);
  double d = mpfr_get_d(f, MPFR_RNDN);
  mpfr_clear(f);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  mpq_clear(q);
  return d;
}

}  // namespace

// Takes a sign, digits with at most one point and an optional exponent, and nothing before or
// after, spaces included. "5." and ".5" pass. On refusal *out is left untouched.
bool parseDeepNumber(const std::string& text, DeepNumber* out, std::string* why) {
  DeepNumber n;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  int64_t fraction = 0;
  bool point = false, anyDigit = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      // Leading zeros are not stored and so do not count towards the digit limit, but those after
      // the point still count in fraction: "0.0012" gives digits "12" and fraction 4, so 12e-4.
      if (!n.digits.empty() || c != '0') n.digits += c;
      if (point) ++fraction;
      if (n.digits.size() > DEEP_MAX_DIGITS) {
        return refuse(why, "has more than " + std::to_string(DEEP_MAX_DIGITS) + " digits");
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return refuse(why, "is not a decimal number");
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return refuse(why, "has no digits in its exponent");
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      // A loose cap that stops a long run of digits early. The real range is checked further down,
      // since digits after the point can bring a large exponent back within it.
      if (exponent > 100 * DEEP_MAX_EXPONENT) {
        return refuse(why, "has an exponent beyond +-" + std::to_string(DEEP_MAX_EXPONENT));
      }
    }
    if (negative) exponent = -exponent;
  }
  // Catches whatever stopped the loops above: a second point, a space, a letter, or an exponent
  // such as "1ex" that starts with no digit.
  if (i != text.size()) {
    return refuse(why, "is not a decimal number (at \"" + text.substr(i, 12) + "\")");
  }
  n.exponent = exponent - fraction;
  tidy(n);
  if (!n.digits.empty()) {
    // The value is below 10^top: 12e3 has top 5. Together with the lowest digit's exponent this
    // bounds the size of the powers of ten built later. Zero has no digits to place and skips the
    // check.
    int64_t top = n.exponent + static_cast<int64_t>(n.digits.size());
    if (n.exponent < -DEEP_MAX_EXPONENT || top > DEEP_MAX_EXPONENT) {
      return refuse(why, "has digits beyond 10^+-" + std::to_string(DEEP_MAX_EXPONENT));
    }
  }
  *out = n;
  return true;
}

std::string deepNumberText(const DeepNumber& n) {
  if (n.digits.empty()) return "0";
  return (n.negative ? "-" : "") + n.digits + "e" + std::to_string(n.exponent);
}

std::string deepNumberDecimal(const DeepNumber& n) {
  if (n.digits.empty()) return "0";
  const int64_t length = static_cast<int64_t>(n.digits.size());
  // 1234e-2 has point 2 and prints as 12.34; 12e-4 has point -2 and prints as 0.0012; 12e25 would
  // need more than MOST_ZEROS zeros and prints as 1.2e26. No digit is dropped in any form.
  const int64_t point = length + n.exponent;  // digits before the point
  constexpr int64_t MOST_ZEROS = 24;
  std::string text = n.negative ? "-" : "";
  if (n.exponent >= 0 && n.exponent <= MOST_ZEROS) {
    text.append(n.digits).append(size_t(n.exponent), '0');
  } else if (point > 0 && n.exponent < 0) {
    text.append(n.digits, 0, size_t(point)).append(1, '.').append(n.digits, size_t(point));
  } else if (point <= 0 && -point <= MOST_ZEROS) {
    text.append("0.").append(size_t(-point), '0').append(n.digits);
  } else {
    text.append(n.digits, 0, 1);
    if (length > 1) text.append(1, '.').append(n.digits, 1);
    text.append(1, 'e').append(std::to_string(point - 1));
  }
  return text;
}

bool parseExactView(const std::string& text, bool around, ExactView* out, std::string* why) {
  static const char* const BOUNDS[] = {"X0", "X1", "Y0", "Y1"};
  static const char* const CENTRE[] = {"X", "Y", "WIDTH"};
  const size_t count = around ? 3 : 4;
  ExactView view;
  view.around = around;
  size_t at = 0;
  for (size_t k = 0; k < count; ++k) {
    size_t comma = text.find(',', at);
    bool last = k + 1 == count;
    // A comma must be missing at the last number and only there, so too few and too many numbers
    // are both refused here.
    if (last != (comma == std::string::npos)) {
      size_t given = size_t(std::count(text.begin(), text.end(), ',')) + 1;
      return refuse(why, std::to_string(given) + (given == 1 ? " number" : " numbers") +
                             " given, not " + (around ? "3" : "4"));
    }
    std::string number = text.substr(at, last ? std::string::npos : comma - at);
    std::string reason;
    if (!parseDeepNumber(number, &view.n[k], &reason)) {
      return refuse(why, std::string(around ? CENTRE[k] : BOUNDS[k]) + " " + reason);
    }
    at = comma + 1;
  }
  *out = view;
  return true;
}

std::string exactViewText(const ExactView& view) {
  std::string text;
  for (int k = 0; k < (view.around ? 3 : 4); ++k) {
    if (k > 0) text += ',';
    text += deepNumberDecimal(view.n[k]);
  }
  return text;
}

ExactView exactViewOfDoubles(const ViewBounds& b) {
  char text[160];
  // 17 significant digits are enough for each decimal to read back as the same double.
  snprintf(text, sizeof text, "%.17g,%.17g,%.17g,%.17g", b.xMin, b.xMax, b.yMin, b.yMax);
  ExactView exact;
  parseExactView(text, false, &exact, nullptr);
  return exact;
}

bool deepViewOf(const ExactView& view, uint32_t width, uint32_t height, DeepView* out,
                std::string* why) {
  if (view.around) return deepViewAround(view.n[0], view.n[1], view.n[2], width, height, out, why);
  return deepViewFromBounds(view.n[0], view.n[1], view.n[2], view.n[3], out, why);
}

void setNumber(mpq_t out, const DeepNumber& n) {
  mpz_t v, p;
  mpz_inits(v, p, nullptr);
  if (!n.digits.empty()) mpz_set_str(v, n.digits.c_str(), 10);
  if (n.negative) mpz_neg(v, v);
  // The power of ten goes into the numerator or becomes the denominator, by the exponent's sign:
  // 12e-1 is 12/10, which canonicalizing reduces to 6/5, the form GMP's rational arithmetic
  // requires.
  mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(n.exponent < 0 ? -n.exponent : n.exponent));
  if (n.exponent >= 0) {
    mpz_mul(v, v, p);
    mpz_set_ui(p, 1);
  }
  mpq_set_num(out, v);
  mpq_set_den(out, p);
  mpq_canonicalize(out);
  mpz_clears(v, p, nullptr);
}

void setRational(mpq_t out, const DeepRational& r) {
  setNumber(out, r.numerator);
  mpq_t d;
  mpq_init(d);
  mpq_set_ui(d, r.denominator, 1);
  mpq_div(out, out, d);
  mpq_clear(d);
}

bool deepViewFromBounds(const DeepNumber& x0, const DeepNumber& x1, const DeepNumber& y0,
                        const DeepNumber& y1, DeepView* out, std::string* why) {
  // Only equal bounds are refused. Reversed ones pass and give exactAxis a negative step.
  if (compare(x0, x1) == 0) return refuse(why, "the view has no width (X0 equals X1)");
  if (compare(y0, y1) == 0) return refuse(why, "the view has no height (Y0 equals Y1)");
  *out = DeepView{{x0, 1}, {x1, 1}, {y0, 1}, {y1, 1}};
  return true;
}

bool deepViewAround(const DeepNumber& x, const DeepNumber& y, const DeepNumber& width,
                    uint32_t pictureWidth, uint32_t pictureHeight, DeepView* out,
                    std::string* why) {
  if (width.digits.empty() || width.negative) {
    return refuse(why, "the width " + deepNumberText(width) + " is not above zero");
  }
  // With a single pixel, exactAxis would divide by pixels - 1 = 0.
  if (pictureWidth < 2 || pictureHeight < 2) {
    return refuse(why, "a picture is at least 2x2 pixels");
  }
  // x -+ width/2 = (2x -+ width) / 2; y -+ width*h/(2w) = (2w*y -+ width*h) / (2w).
  const long w = pictureWidth, h = pictureHeight;
  // The divisor stays a denominator because the quotient may have no finite decimal, as with w =
  // 3. For x = -0.5, y = 0, width 3 and 300x200 pixels, xMin is (-1 - 3) / 2 = -2 and yMin is -600
  // / 600 = -1.
  const uint64_t yDenominator = 2 * uint64_t(pictureWidth);
  *out = DeepView{{combine(2, x, -1, width), 2},
                  {combine(2, x, 1, width), 2},
                  {combine(2 * w, y, -h, width), yDenominator},
                  {combine(2 * w, y, h, width), yDenominator}};
  return true;
}

ViewBounds nearestBounds(const DeepView& v) {
  return ViewBounds{nearestDouble(v.xMin), nearestDouble(v.xMax), nearestDouble(v.yMin),
                    nearestDouble(v.yMax)};
}

bool doubleResolves(const DeepView& view, uint32_t width, uint32_t height) {
  ViewBounds b = nearestBounds(view);
  double largest = std::max(std::max(fabs(b.xMin), fabs(b.xMax)),
                            std::max(fabs(b.yMin), fabs(b.yMax)));
  double stepX = fabs(b.xMax - b.xMin) / (width - 1);
  double stepY = fabs(b.yMax - b.yMin) / (height - 1);
  double step = std::min(stepX, stepY);
  if (!std::isfinite(largest) || !std::isfinite(step)) return false;
  // The gap between doubles at the largest coordinate, the coarsest in the view: 2^-51 at 2. Near
  // 0 this gap shrinks towards nothing, so the step must also pass a fixed smallest size.
  double ulp = nextafter(largest, INFINITY) - largest;
  return step >= DEEP_THRESHOLD_ULPS * ulp && step >= DEEP_SMALLEST_DOUBLE_STEP;
}

// One axis of the grid: the step, (hi - lo) / (pixels - 1) as the
// double grid has it, and the first pixel's centre half a step in from
// lo, or from hi for rows (the top row first).
static void exactAxis(mpq_t first, mpq_t step, const DeepRational& loNumber,
                      const DeepRational& hiNumber, uint32_t pixels, bool fromHi) {
  // For lo = -2, hi = 2 and 5 pixels the step is 1 and the first centre -1.5, or 1.5 for rows. The
  // last centre then lies half a step past the opposite bound.
  mpq_t lo, hi, n;
  mpq_inits(lo, hi, n, nullptr);
  setRational(lo, loNumber);
  setRational(hi, hiNumber);
  mpq_sub(step, hi, lo);
  mpq_set_ui(n, pixels - 1, 1);
  mpq_div(step, step, n);
  mpq_set_ui(n, 1, 2);
  mpq_mul(first, step, n);
  if (fromHi)
    mpq_sub(first, hi, first);
  else
    mpq_add(first, first, lo);
  mpq_clears(lo, hi, n, nullptr);
}

void makeExactGrid(ExactGrid& g, const DeepView& view, uint32_t width, uint32_t height) {
  // Initialises the four rationals, so each grid needs one clearExactGrid before it is made again
  // or dropped.
  mpq_inits(g.x0, g.stepX, g.y0, g.stepY, nullptr);
  exactAxis(g.x0, g.stepX, view.xMin, view.xMax, width, false);
  exactAxis(g.y0, g.stepY, view.yMin, view.yMax, height, true);
}

void clearExactGrid(ExactGrid& g) { mpq_clears(g.x0, g.stepX, g.y0, g.stepY, nullptr); }

void exactColumn(mpq_t out, const ExactGrid& g, uint32_t j) {
  mpq_t t;
  mpq_init(t);
  mpq_set_ui(t, j, 1);
  mpq_mul(t, t, g.stepX);
  mpq_add(out, g.x0, t);
  mpq_clear(t);
}

void exactRow(mpq_t out, const ExactGrid& g, uint32_t i) {
  mpq_t t;
  mpq_init(t);
  mpq_set_ui(t, i, 1);
  mpq_mul(t, t, g.stepY);
  // Rows run downwards from the top, hence the subtraction where exactColumn adds.
  mpq_sub(out, g.y0, t);
  mpq_clear(t);
}

void deepViewBounds(const DeepView& view, mpfr_t xMin, mpfr_t xMax, mpfr_t yMin, mpfr_t yMax) {
  mpq_t q;
  mpq_init(q);
  const DeepRational* bounds[] = {&view.xMin, &view.xMax, &view.yMin, &view.yMax};
  mpfr_ptr out[] = {xMin, xMax, yMin, yMax};
  for (int k = 0; k < 4; ++k) {
    setRational(q, *bounds[k]);
    // Each bound is rounded once, to the precision its caller initialised it with.
    mpfr_set_q(out[k], q, MPFR_RNDN);
  }
  mpq_clear(q);
}

DeepNumber deepNumberOf(const mpfr_t value, int digits) {
  // Infinities and NaN have no decimal digits and become zero too.
  if (mpfr_zero_p(value) || !mpfr_number_p(value)) return DeepNumber{};
  mpfr_exp_t point = 0;
  char* text = mpfr_get_str(nullptr, &point, 10, size_t(digits), value, MPFR_RNDN);
  DeepNumber n;
  n.negative = text[0] == '-';
  n.digits = text + (n.negative ? 1 : 0);
  mpfr_free_str(text);
  // MPFR's digits stand after an implied point, 0.DIGITS * 10^point: 12.5 at 5 digits is "12500"
  // with point 2, so exponent -3, which tidy turns into 125e-1.
  n.exponent = int64_t(point) - int64_t(n.digits.size());
  tidy(n);
  return n;
}
