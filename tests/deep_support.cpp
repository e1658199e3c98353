// The deep tests' own MPFR loop and exact grid, and Newton's method for
// deep centres, written apart from the library they check.
#include "deep_support.h"

#include <gmp.h>
#include <mpfr.h>

#include <vector>

namespace {

// Complex numbers in MPFR, freed with their holder.
struct Complex {
  mpfr_t re, im;
  // mpfr_inits2 leaves both parts NaN, so a new Complex must be given a value before anything
  // reads it.
  explicit Complex(mpfr_prec_t p) { mpfr_inits2(p, re, im, nullptr); }
  ~Complex() { mpfr_clears(re, im, nullptr); }
  // An mpfr_t holds a pointer to its digits. A member-wise copy would share them and both
  // destructors would free them, so values are moved between holders with mpfr_set.
  Complex(const Complex&) = delete;
};

// Exact, with no rounding: the signed digits times 10^exponent, over the denominator. Digits "15",
// exponent -1 and denominator 2 give 15 / 10 / 2 = 3/4. `out` must already be initialised and the
// denominator must not be 0.
void rational(mpq_t out, const DeepRational& r) {
  const DeepNumber& n = r.numerator;
  mpz_t v, p;
  mpz_inits(v, p, nullptr);
  // mpz_inits has set v to 0, so a number with no digits reads as zero.
  if (!n.digits.empty()) mpz_set_str(v, n.digits.c_str(), 10);
  if (n.negative) mpz_neg(v, v);
  mpz_ui_pow_ui(p, 10, static_cast<unsigned long>(n.exponent < 0 ? -n.exponent : n.exponent));
  mpq_set_z(out, v);
  mpq_t scale;
  mpq_init(scale);
  mpq_set_z(scale, p);
  if (n.exponent >= 0) {
    mpq_mul(out, out, scale);
  } else {
    mpq_div(out, out, scale);
  }
  mpq_set_ui(scale, r.denominator, 1);
  mpq_div(out, out, scale);
  mpq_clear(scale);
  mpz_clears(v, p, nullptr);
}

// a * b into out (out may be a or b), at out's precision.
void multiply(Complex& out, const Complex& a, const Complex& b, mpfr_prec_t p) {
  // All that out.re needs is held in t1 and t2 before out.im is written, which is what lets `out`
  // be one of the factors.
  mpfr_t t1, t2, t3;
  mpfr_inits2(p, t1, t2, t3, nullptr);
  mpfr_mul(t1, a.re, b.re, MPFR_RNDN);
  mpfr_mul(t2, a.im, b.im, MPFR_RNDN);
  mpfr_mul(t3, a.re, b.im, MPFR_RNDN);
  mpfr_fma(out.im, a.im, b.re, t3, MPFR_RNDN);
  mpfr_sub(out.re, t1, t2, MPFR_RNDN);
  mpfr_clears(t1, t2, t3, nullptr);
}

// a times the conjugate of b, over |b|^2. Both are taken from b before `out` is written, so `out`
// may be a or b. b must not be zero; newton tests its derivative for that first.
void divide(Complex& out, const Complex& a, const Complex& b, mpfr_prec_t p) {
  mpfr_t d, t;
  mpfr_inits2(p, d, t, nullptr);
  mpfr_sqr(d, b.re, MPFR_RNDN);
  mpfr_sqr(t, b.im, MPFR_RNDN);
  mpfr_add(d, d, t, MPFR_RNDN);
  Complex conj(p);
  mpfr_set(conj.re, b.re, MPFR_RNDN);
  mpfr_neg(conj.im, b.im, MPFR_RNDN);
  multiply(out, a, conj, p);
  mpfr_div(out.re, out.re, d, MPFR_RNDN);
  mpfr_div(out.im, out.im, d, MPFR_RNDN);
  mpfr_clears(d, t, nullptr);
}

// Enough decimal digits to carry the binary precision: 300 bits give 90 + 2 = 92 digits.
// mpfr_get_str puts the point before the first digit, so 1 comes out as "0.1000...e1"; its sign is
// part of the text and has to go in front of the "0.".
std::string decimal(const mpfr_t v) {
  mpfr_exp_t e = 0;
  size_t digits = static_cast<size_t>(mpfr_get_prec(v) * 0.30103) + 2;
  char* text = mpfr_get_str(nullptr, &e, 10, digits, v, MPFR_RNDN);
  std::string s = text;
  mpfr_free_str(text);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  return (negative ? "-0." : "0.") + s + "e" + std::to_string(e);
}

// Newton's method on g(c) = z_{k+q}(c) - z_k(c) (k = 0: z_q = 0, a
// nucleus), z_1 = c, from (x, y).
bool newton(const char* x, const char* y, uint32_t k, uint32_t q, uint32_t precision,
            Centre* out) {
  const mpfr_prec_t p = precision;
  Complex c(p), z(p), dz(p), zk(p), dzk(p), t(p), step(p);
  mpfr_set_str(c.re, x, 10, MPFR_RNDN);
  mpfr_set_str(c.im, y, 10, MPFR_RNDN);
  for (int round = 0; round < 400; ++round) {
    // Each round iterates afresh from zero with the improved c. zk and dzk stay zero when k is 0,
    // since n starts at 1 and never equals k, so the subtractions below then leave z_q itself.
    mpfr_set_zero(z.re, 1), mpfr_set_zero(z.im, 1);
    mpfr_set_zero(dz.re, 1), mpfr_set_zero(dz.im, 1);
    mpfr_set_zero(zk.re, 1), mpfr_set_zero(zk.im, 1);
    mpfr_set_zero(dzk.re, 1), mpfr_set_zero(dzk.im, 1);
    for (uint32_t n = 1; n <= k + q; ++n) {
      // dz = 2 z dz + 1, z = z^2 + c
      multiply(t, z, dz, p);
      mpfr_mul_2ui(dz.re, t.re, 1, MPFR_RNDN);
      mpfr_mul_2ui(dz.im, t.im, 1, MPFR_RNDN);
      mpfr_add_ui(dz.re, dz.re, 1, MPFR_RNDN);
      // z may change only now: the derivative above needs the z of the step before.
      multiply(z, z, z, p);
      mpfr_add(z.re, z.re, c.re, MPFR_RNDN);
      mpfr_add(z.im, z.im, c.im, MPFR_RNDN);
      if (n == k) {
        mpfr_set(zk.re, z.re, MPFR_RNDN), mpfr_set(zk.im, z.im, MPFR_RNDN);
        mpfr_set(dzk.re, dz.re, MPFR_RNDN), mpfr_set(dzk.im, dz.im, MPFR_RNDN);
      }
    }
    mpfr_sub(z.re, z.re, zk.re, MPFR_RNDN);
    mpfr_sub(z.im, z.im, zk.im, MPFR_RNDN);
    mpfr_sub(dz.re, dz.re, dzk.re, MPFR_RNDN);
    mpfr_sub(dz.im, dz.im, dzk.im, MPFR_RNDN);
    // With a zero derivative there is no Newton step to take, and the search fails with `out`
    // untouched.
    if (mpfr_zero_p(dz.re) && mpfr_zero_p(dz.im)) return false;
    divide(step, z, dz, p);
    mpfr_sub(c.re, c.re, step.re, MPFR_RNDN);
    mpfr_sub(c.im, c.im, step.im, MPFR_RNDN);
    // Settled when the step is below the precision's last places.
    long e = std::max(mpfr_zero_p(step.re) ? LONG_MIN / 2 : mpfr_get_exp(step.re),
                      mpfr_zero_p(step.im) ? LONG_MIN / 2 : mpfr_get_exp(step.im));
    if (e < -static_cast<long>(precision) + 8) {
      out->x = decimal(c.re);
      out->y = decimal(c.im);
      return true;
    }
  }
  return false;
}

}  // namespace

// The pixel's centre is worked out in exact rationals and rounded just once, to `precision`, so
// the loop alone accumulates rounding error. Width and height must be at least 2, as both are
// divided by less one.
DeepPixel testMpfrPixel(const DeepView& view, uint32_t width, uint32_t height, uint32_t j,
                        uint32_t i, Iteration iteration, uint32_t limit, uint32_t precision) {
  mpq_t lo, hi, step, c, t;
  mpq_inits(lo, hi, step, c, t, nullptr);
  mpfr_t cx, cy, x, y, x2, y2, s, a;
  mpfr_inits2(precision, cx, cy, x, y, x2, y2, s, a, nullptr);
  // cx = xMin + stepX/2 + j stepX = xMin + (2j + 1) stepX / 2
  rational(lo, view.xMin);
  rational(hi, view.xMax);
  mpq_sub(step, hi, lo);
  // `step` holds the view's whole extent here, not one pixel's. For -1 to 1 at width 3, j = 0
  // gives -1 + 2 * 1/4 = -0.5, and j = 2 gives 1.5, half a pixel step past xMax.
  mpq_set_ui(t, 2 * uint64_t(j) + 1, 2 * uint64_t(width - 1));
  mpq_mul(c, step, t);
  mpq_add(c, c, lo);
  mpfr_set_q(cx, c, MPFR_RNDN);
  // cy = yMax - (2i + 1) stepY / 2
  rational(lo, view.yMin);
  rational(hi, view.yMax);
  mpq_sub(step, hi, lo);
  mpq_set_ui(t, 2 * uint64_t(i) + 1, 2 * uint64_t(height - 1));
  mpq_mul(c, step, t);
  // Measured down from yMax, so row 0 is the top one.
  mpq_sub(c, hi, c);
  mpfr_set_q(cy, c, MPFR_RNDN);
  DeepPixel result{NEVER_ESCAPES, 0};
  mpfr_set(x, cx, MPFR_RNDN);
  mpfr_set(y, cy, MPFR_RNDN);
  // z starts at c, not 0, so a point already outside the circle escapes with count 0. A limit of 0
  // skips the loop and leaves NEVER_ESCAPES.
  for (uint32_t n = 0; limit != 0;) {
    mpfr_sqr(x2, x, MPFR_RNDN);
    mpfr_sqr(y2, y, MPFR_RNDN);
    mpfr_add(s, x2, y2, MPFR_RNDN);
    if (mpfr_cmp_ui(s, 4) > 0) {
      // The magnitude is formed in doubles from the rounded x and y, not by rounding s, and the
      // two can differ in the last place.
      double dx = mpfr_get_d(x, MPFR_RNDN), dy = mpfr_get_d(y, MPFR_RNDN);
      result = DeepPixel{n, dx * dx + dy * dy};
      break;
    }
    // Counts run from 0 to limit - 1: at limit 3, z is tested for n = 0, 1 and 2.
    if (++n == limit) break;
    if (iteration == Iteration::quadratic) {
      // y' = 2xy + cy, x' = x^2 - y^2 + cx
      mpfr_mul(a, x, y, MPFR_RNDN);
      mpfr_mul_2ui(a, a, 1, MPFR_RNDN);
      mpfr_add(y, a, cy, MPFR_RNDN);
      mpfr_sub(a, x2, y2, MPFR_RNDN);
      mpfr_add(x, a, cx, MPFR_RNDN);
    } else {
      // x' = 3x^2 y - y^3 + cx, y' = x^3 - 3x y^2 + cy
      mpfr_mul(s, x2, y, MPFR_RNDN);
      mpfr_mul_ui(s, s, 3, MPFR_RNDN);
      mpfr_mul(a, y2, y, MPFR_RNDN);
      mpfr_sub(s, s, a, MPFR_RNDN);
      mpfr_mul(a, x2, x, MPFR_RNDN);
      mpfr_mul(y2, y2, x, MPFR_RNDN);
      mpfr_mul_ui(y2, y2, 3, MPFR_RNDN);
      mpfr_sub(a, a, y2, MPFR_RNDN);
      mpfr_add(x, s, cx, MPFR_RNDN);
      mpfr_add(y, a, cy, MPFR_RNDN);
    }
  }
  mpfr_clears(cx, cy, x, y, x2, y2, s, a, nullptr);
  mpq_clears(lo, hi, step, c, t, nullptr);
  return result;
}

uint32_t colourOf(Colouring colouring, DeepPixel p) {
  Rgb c = colouring == Colouring::smoothGrey ? smoothGreyColour(p.count, p.magnitude)
          : colouring == Colouring::threeSine ? threeSineColour(p.count)
                                              : cubicColour(p.count);
  return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// z_period is also zero at nuclei whose period divides this one, so the start must lie near the
// one wanted. `out` is written only on success.
bool findNucleus(const char* x, const char* y, uint32_t period, uint32_t precision,
                 Centre* out) {
  return newton(x, y, 0, period, precision, out);
}

bool findMisiurewicz(const char* x, const char* y, uint32_t preperiod, uint32_t period,
                     uint32_t precision, Centre* out) {
  return newton(x, y, preperiod, period, precision, out);
}

// The size is estimated as 1 / |b l^2|, where l is the product of 2 z_n for n below the period and
// b is 1 plus the sum of each 1 / l. For c = -1, period 2: l = -2, b = 1/2, size 1/2, so about
// -0.301 is returned. A logarithm still fits a double when the size itself would not.
double minibrotSizeLog10(const Centre& nucleus, uint32_t period, uint32_t precision) {
  const mpfr_prec_t p = precision;
  Complex c(p), z(p), l(p), b(p), t(p), one(p);
  mpfr_set_str(c.re, nucleus.x.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(c.im, nucleus.y.c_str(), 10, MPFR_RNDN);
  mpfr_set_zero(z.re, 1), mpfr_set_zero(z.im, 1);
  mpfr_set_ui(l.re, 1, MPFR_RNDN), mpfr_set_zero(l.im, 1);
  mpfr_set_ui(b.re, 1, MPFR_RNDN), mpfr_set_zero(b.im, 1);
  mpfr_set_ui(one.re, 1, MPFR_RNDN), mpfr_set_zero(one.im, 1);
  // Stops short of n = period, where z returns to about zero and would ruin l and the division by
  // it.
  for (uint32_t n = 1; n < period; ++n) {
    multiply(z, z, z, p);
    mpfr_add(z.re, z.re, c.re, MPFR_RNDN);
    mpfr_add(z.im, z.im, c.im, MPFR_RNDN);
    multiply(l, z, l, p);
    mpfr_mul_2ui(l.re, l.re, 1, MPFR_RNDN);
    mpfr_mul_2ui(l.im, l.im, 1, MPFR_RNDN);
    divide(t, one, l, p);
    mpfr_add(b.re, b.re, t.re, MPFR_RNDN);
    mpfr_add(b.im, b.im, t.im, MPFR_RNDN);
  }
  multiply(t, l, l, p);
  multiply(t, t, b, p);
  mpfr_t m;
  mpfr_init2(m, p);
  mpfr_hypot(m, t.re, t.im, MPFR_RNDN);
  mpfr_log10(m, m, MPFR_RNDN);
  double size = -mpfr_get_d(m, MPFR_RNDN);
  mpfr_clear(m);
  return size;
}
