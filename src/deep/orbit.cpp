// MPFR's part: a picture's precision, the reference orbit (kept in doubles
// with a bound on how far each point is from the exact orbit), and the
// plain loop for one pixel, the last word on any pixel the fast path
// cannot vouch for.
#include "deep/inside.h"

namespace {

// Working MPFR numbers of one precision, freed together.
struct Mpfr {
  mpfr_t v[8];
  explicit Mpfr(mpfr_prec_t p) {
    for (mpfr_t& x : v) mpfr_init2(x, p);
  }
  ~Mpfr() {
    for (mpfr_t& x : v) mpfr_clear(x);
  }
};

// |v| rounded up, as an Fx.
Fx upFx(const mpfr_t v) {
  long e = 0;
  double m = mpfr_get_d_2exp(&e, v, MPFR_RNDA);
  return fxAbs(fxOf(m, e));
}

// |X| for the doubles of a point, rounded up a little.
double normUp(double x, double y) { return sqrt(x * x + y * y) * (1 + 0x1p-50); }

// f(z) + c in place, rounding each operation to nearest at z's precision.
void stepMpfr(Iteration iteration, mpfr_t zx, mpfr_t zy, const mpfr_t cx, const mpfr_t cy,
              mpfr_t x2, mpfr_t y2, mpfr_t t, mpfr_t s) {
  mpfr_sqr(x2, zx, MPFR_RNDN);
  mpfr_sqr(y2, zy, MPFR_RNDN);
  if (iteration == Iteration::quadratic) {
    mpfr_mul(t, zx, zy, MPFR_RNDN);
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    mpfr_add(zy, t, cy, MPFR_RNDN);
    mpfr_sub(t, x2, y2, MPFR_RNDN);
    mpfr_add(zx, t, cx, MPFR_RNDN);
  } else {
    // x' = y (3x^2 - y^2) + cx, y' = x (x^2 - 3y^2) + cy
    mpfr_mul_ui(t, x2, 3, MPFR_RNDN);
    mpfr_sub(t, t, y2, MPFR_RNDN);
    mpfr_mul(t, t, zy, MPFR_RNDN);
    mpfr_mul_ui(s, y2, 3, MPFR_RNDN);
    mpfr_sub(s, x2, s, MPFR_RNDN);
    mpfr_mul(s, s, zx, MPFR_RNDN);
    mpfr_add(zx, t, cx, MPFR_RNDN);
    mpfr_add(zy, s, cy, MPFR_RNDN);
  }
}

}  // namespace

bool computeOrbit(Orbit& orbit, Iteration iteration, const mpfr_t cx, const mpfr_t cy,
                  uint32_t limit) {
  const mpfr_prec_t p = mpfr_get_prec(cx);
  Mpfr w(p);
  mpfr_t &zx = w.v[0], &zy = w.v[1], &x2 = w.v[2], &y2 = w.v[3], &t = w.v[4], &s = w.v[5];
  orbit.x.assign(1, 0.0);
  orbit.y.assign(1, 0.0);
  orbit.r.assign(1, 0.0);
  orbit.excess.assign(1, fxOf(-4.0));
  orbit.excessError.assign(1, fxOf(0.0));
  orbit.lowX.assign(1, 0.0);
  orbit.lowY.assign(1, 0.0);
  orbit.lowR.assign(1, fxOf(0.0));
  orbit.rFx.assign(1, fxOf(0.0));
  orbit.escaped = false;
  orbit.drift = fxOf(0);
  const size_t room = size_t(limit) + 1;
  orbit.x.reserve(room);
  orbit.y.reserve(room);
  orbit.r.reserve(room);
  orbit.excess.reserve(room);
  orbit.excessError.reserve(room);
  orbit.lowX.reserve(room);
  orbit.lowY.reserve(room);
  orbit.lowR.reserve(room);
  orbit.rFx.reserve(room);
  mpfr_set(zx, cx, MPFR_RNDN);
  mpfr_set(zy, cy, MPFR_RNDN);
  // g bounds |MPFR's Z_m - Z_m|: each step's own rounding (a few units of
  // 2^-p of the values involved, counted generously) plus the last bound
  // carried through f.
  const Fx unit = fxOf(1, -static_cast<int64_t>(p));
  const double cNorm = normUp(mpfr_get_d(cx, MPFR_RNDN), mpfr_get_d(cy, MPFR_RNDN));
  Fx g = fxOf(0);
  for (uint32_t m = 1; m <= limit; ++m) {
    double x = mpfr_get_d(zx, MPFR_RNDN), y = mpfr_get_d(zy, MPFR_RNDN);
    // |X - MPFR's Z|, from the parts' differences rounded up.
    mpfr_sub_d(t, zx, x, MPFR_RNDN);
    mpfr_sub_d(s, zy, y, MPFR_RNDN);
    const Fx rounding = upFx(t) + upFx(s);
    double lowX = mpfr_get_d(t, MPFR_RNDN), lowY = mpfr_get_d(s, MPFR_RNDN);
    mpfr_sub_d(t, t, lowX, MPFR_RNDN);
    mpfr_sub_d(s, s, lowY, MPFR_RNDN);
    const Fx lowRounding = upFx(t) + upFx(s);
    const Fx rFx = (rounding + g) * fxOf(1 + 0x1p-40);
    orbit.x.push_back(x);
    orbit.y.push_back(y);
    orbit.r.push_back(fxDouble(rFx) * (1 + 0x1p-50) + 0x1p-1074);
    orbit.rFx.push_back(rFx);
    orbit.lowX.push_back(lowX);
    orbit.lowY.push_back(lowY);
    orbit.lowR.push_back((lowRounding + g) * fxOf(1 + 0x1p-40));
    mpfr_sqr(x2, zx, MPFR_RNDN);
    mpfr_sqr(y2, zy, MPFR_RNDN);
    mpfr_add(t, x2, y2, MPFR_RNDN);
    // |Z|^2 - 4, and how far it can be from the exact orbit's: its
    // rounding to double, MPFR's three roundings, and g through |Z|^2.
    mpfr_sub_ui(s, t, 4, MPFR_RNDN);
    long e = 0;
    const double head = mpfr_get_d_2exp(&e, s, MPFR_RNDN);
    const Fx excess = fxOf(head, e);
    mpfr_set_d(x2, head, MPFR_RNDN);
    mpfr_mul_2si(x2, x2, e, MPFR_RNDN);
    mpfr_sub(s, s, x2, MPFR_RNDN);  // what the rounding left, exactly
    const double tail = mpfr_get_d_2exp(&e, s, MPFR_RNDA);
    Fx zUp = fxOf(normUp(x, y)) + rFx;
    Fx excessSpread = (fxOf(2) * zUp + g) * g + unit * fxOf(8) * (zUp * zUp + fxOf(4));
    orbit.excess.push_back(excess);
    orbit.excessError.push_back((fxAbs(fxOf(tail, e)) + excessSpread) * fxOf(1 + 0x1p-40));
    if (mpfr_cmp_ui(t, 4) > 0) {
      orbit.escaped = true;
      break;
    }
    if (m == limit) break;
    // |Z| here, from MPFR, a little over: near the points where the orbit
    // passes by 0 (far below doubles' range) its smallness is what keeps
    // the bound from growing.
    long exponent = 0;
    double mantissa = mpfr_get_d_2exp(&exponent, t, MPFR_RNDU);
    Fx z = fxSqrt(fxOf(mantissa, exponent)) * fxOf(1 + 0x1p-50);
    Fx local, spread;
    if (iteration == Iteration::quadratic) {
      local = unit * fxOf(16) * (z * z + fxOf(cNorm + 1));
      spread = (fxOf(2) * z + g) * g;
    } else {
      local = unit * fxOf(32) * (z * z * z + fxOf(cNorm + 1));
      spread = (fxOf(3) * z * z + fxOf(3) * z * g + g * g) * g;
    }
    g = (spread + local) * fxOf(1 + 0x1p-40);
    // Past 1 the orbit is lost anyway; capped, the bound stays a number.
    if (g.e > 64) g = fxOf(1, 64);
    orbit.drift = fxMax(orbit.drift, g);
    stepMpfr(iteration, zx, zy, cx, cy, x2, y2, t, s);
  }
  return true;
}

DeepPixel mpfrLoop(Iteration iteration, const mpfr_t cx, const mpfr_t cy, uint32_t limit) {
  Mpfr w(mpfr_get_prec(cx));
  mpfr_t &zx = w.v[0], &zy = w.v[1], &x2 = w.v[2], &y2 = w.v[3], &t = w.v[4], &s = w.v[5],
         &q = w.v[6];
  if (limit == 0) return DeepPixel{NEVER_ESCAPES, 0};
  mpfr_set(zx, cx, MPFR_RNDN);
  mpfr_set(zy, cy, MPFR_RNDN);
  for (uint32_t n = 0;;) {
    mpfr_sqr(x2, zx, MPFR_RNDN);
    mpfr_sqr(y2, zy, MPFR_RNDN);
    mpfr_add(q, x2, y2, MPFR_RNDN);
    if (mpfr_cmp_ui(q, 4) > 0) {
      double x = mpfr_get_d(zx, MPFR_RNDN), y = mpfr_get_d(zy, MPFR_RNDN);
      return DeepPixel{n, x * x + y * y};
    }
    ++n;
    stepMpfr(iteration, zx, zy, cx, cy, x2, y2, t, s);
    if (n == limit) return DeepPixel{NEVER_ESCAPES, 0};
  }
}

uint32_t deepPrecision(const DeepView& view, uint32_t width, uint32_t height, uint32_t limit) {
  ExactGrid g;
  makeExactGrid(g, view, width, height);
  mpfr_t sx, sy;
  mpfr_inits2(64, sx, sy, nullptr);
  mpfr_set_q(sx, g.stepX, MPFR_RNDN);
  mpfr_set_q(sy, g.stepY, MPFR_RNDN);
  long ex = mpfr_get_exp(sx), ey = mpfr_get_exp(sy);
  mpfr_clears(sx, sy, nullptr);
  clearExactGrid(g);
  // Bits enough to tell the pixels apart on a plane of |c| < 4, and a wide
  // guard: 96 bits, and more for longer orbits, along which MPFR's
  // roundings grow.
  long finest = -std::min(ex, ey);
  long guard = 96;
  for (uint32_t l = limit; l > 1; l >>= 2) ++guard;
  long bits = std::max(finest + 2 + guard, 80L);
  return static_cast<uint32_t>(bits);
}

DeepPixel mpfrPixel(const DeepView& view, uint32_t width, uint32_t height, uint32_t j,
                    uint32_t i, Iteration iteration, uint32_t limit, uint32_t precision) {
  ExactGrid g;
  makeExactGrid(g, view, width, height);
  mpq_t q;
  mpq_init(q);
  mpfr_t cx, cy;
  mpfr_inits2(precision, cx, cy, nullptr);
  exactColumn(q, g, j);
  mpfr_set_q(cx, q, MPFR_RNDN);
  exactRow(q, g, i);
  mpfr_set_q(cy, q, MPFR_RNDN);
  DeepPixel p = mpfrLoop(iteration, cx, cy, limit);
  mpfr_clears(cx, cy, nullptr);
  mpq_clear(q);
  clearExactGrid(g);
  return p;
}
