// A movie's path past double's precision: the same path as path.cpp's
// (each axis zooms by one factor a frame about a point that stays put, or
// pans at one speed; the frames shared by how far each segment goes),
// worked out in MPFR over the keyframes' exact views, so that keyframes of
// any depth are reached steadily and hit exactly.
#include <mpfr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "movie/path.h"

namespace {

// Below this |ln(ratio)| an axis keeps its extent and pans (as path.cpp).
constexpr double SAME_EXTENT = 1e-12;
// Bits beyond those that tell the deepest keyframe's extent from its
// coordinates, so that the path's arithmetic loses nothing a frame shows.
constexpr mpfr_prec_t GUARD_BITS = 96;
// Digits a frame's bound is written with beyond those that tell its
// extent from its coordinates: within 10^-20 of the frame's extent.
constexpr int EXTRA_DIGITS = 20;

// An MPFR number of the path's precision, freed with its scope.
struct Number {
  mpfr_t v;
  explicit Number(mpfr_prec_t bits) { mpfr_init2(v, bits); }
  ~Number() { mpfr_clear(v); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
};

// One axis of a keyframe's view as the plane has it: lo < hi whichever
// way the picture runs.
struct Axis {
  Number lo, hi;
  bool reversed = false;
  explicit Axis(mpfr_prec_t bits) : lo(bits), hi(bits) {}
};

// The keyframe's two axes at the path's precision.
struct KeyAxes {
  Axis x, y;
  explicit KeyAxes(mpfr_prec_t bits) : x(bits), y(bits) {}
};

void orient(Axis& a) {
  a.reversed = mpfr_greater_p(a.lo.v, a.hi.v) != 0;
  if (a.reversed) mpfr_swap(a.lo.v, a.hi.v);
}

bool keyAxes(const ExactView& exact, uint32_t width, uint32_t height, KeyAxes& axes) {
  DeepView view;
  if (!deepViewOf(exact, width, height, &view, nullptr)) return false;
  deepViewBounds(view, axes.x.lo.v, axes.x.hi.v, axes.y.lo.v, axes.y.hi.v);
  orient(axes.x);
  orient(axes.y);
  return true;
}

// How far an axis goes between two keyframes, as path.cpp measures it:
// the larger of |ln(extent ratio)| and the distance in extents.
double axisLength(const Axis& a, const Axis& b, mpfr_prec_t bits) {
  Number ea(bits), eb(bits), zoom(bits), pan(bits);
  mpfr_sub(ea.v, a.hi.v, a.lo.v, MPFR_RNDN);
  mpfr_sub(eb.v, b.hi.v, b.lo.v, MPFR_RNDN);
  if (mpfr_sgn(ea.v) <= 0 || mpfr_sgn(eb.v) <= 0) return 0;
  mpfr_div(zoom.v, eb.v, ea.v, MPFR_RNDN);
  mpfr_log(zoom.v, zoom.v, MPFR_RNDN);
  mpfr_sub(pan.v, b.lo.v, a.lo.v, MPFR_RNDN);
  mpfr_div(pan.v, pan.v, mpfr_greater_p(ea.v, eb.v) ? ea.v : eb.v, MPFR_RNDN);
  double z = std::fabs(mpfr_get_d(zoom.v, MPFR_RNDN)), p = std::fabs(mpfr_get_d(pan.v, MPFR_RNDN));
  return z > SAME_EXTENT ? std::max(z, p) : p;
}

// The fraction of the way from the smaller extent `small` at s = 0 to the
// larger `large` at s = 1 that an end has come at s: (R^s - 1) / (R - 1)
// with R = large / small, as path.cpp's zoomFraction, in MPFR's range.
void zoomFraction(mpfr_t f, double s, const mpfr_t small, const mpfr_t large, mpfr_prec_t bits) {
  Number lnR(bits), a(bits), b(bits);
  mpfr_div(lnR.v, large, small, MPFR_RNDN);
  mpfr_log(lnR.v, lnR.v, MPFR_RNDN);
  if (!(mpfr_get_d(lnR.v, MPFR_RNDN) > SAME_EXTENT)) {
    mpfr_set_d(f, s, MPFR_RNDN);
    return;
  }
  mpfr_mul_d(a.v, lnR.v, s - 1, MPFR_RNDN);
  mpfr_exp(a.v, a.v, MPFR_RNDN);  // R^(s-1)
  mpfr_mul_d(b.v, lnR.v, -s, MPFR_RNDN);
  mpfr_expm1(b.v, b.v, MPFR_RNDN);  // R^-s - 1
  mpfr_mul(f, a.v, b.v, MPFR_RNDN);
  mpfr_neg(b.v, lnR.v, MPFR_RNDN);
  mpfr_expm1(b.v, b.v, MPFR_RNDN);  // R^-1 - 1
  mpfr_div(f, f, b.v, MPFR_RNDN);
}

// The axis at t between a and b (0 < t < 1), worked out from the keyframe
// where it is smaller, into lo and hi.
void between(const Axis& a, const Axis& b, double t, mpfr_t lo, mpfr_t hi, mpfr_prec_t bits) {
  Number ea(bits), eb(bits), f(bits), d(bits);
  mpfr_sub(ea.v, a.hi.v, a.lo.v, MPFR_RNDN);
  mpfr_sub(eb.v, b.hi.v, b.lo.v, MPFR_RNDN);
  bool fromA = mpfr_lessequal_p(ea.v, eb.v) != 0;
  const Axis& near = fromA ? a : b;
  const Axis& far = fromA ? b : a;
  zoomFraction(f.v, fromA ? t : 1 - t, fromA ? ea.v : eb.v, fromA ? eb.v : ea.v, bits);
  mpfr_sub(d.v, far.lo.v, near.lo.v, MPFR_RNDN);
  mpfr_mul(d.v, d.v, f.v, MPFR_RNDN);
  mpfr_add(lo, near.lo.v, d.v, MPFR_RNDN);
  mpfr_sub(d.v, far.hi.v, near.hi.v, MPFR_RNDN);
  mpfr_mul(d.v, d.v, f.v, MPFR_RNDN);
  mpfr_add(hi, near.hi.v, d.v, MPFR_RNDN);
}

// The digits that put a bound of an axis lo..hi within 10^-20 of its
// extent.
int digitsFor(const mpfr_t lo, const mpfr_t hi, mpfr_prec_t bits) {
  Number extent(bits);
  mpfr_sub(extent.v, hi, lo, MPFR_RNDN);
  if (mpfr_zero_p(extent.v)) return 17;
  long top = std::max(mpfr_zero_p(lo) ? LONG_MIN : long(mpfr_get_exp(lo)),
                      mpfr_zero_p(hi) ? LONG_MIN : long(mpfr_get_exp(hi)));
  long span = top - long(mpfr_get_exp(extent.v));
  return std::max(17, int(std::ceil(double(std::max(span, 0L)) * 0.30103)) + EXTRA_DIGITS);
}

}  // namespace

bool deepenMovie(MoviePath& path, const std::vector<ExactView>& exactKeys, uint32_t width,
                 uint32_t height, uint32_t samples, char* why, size_t whySize) {
  const size_t n = path.keys.size();
  bool deep = false;
  mpfr_prec_t bits = 64;
  for (size_t i = 0; i < n; ++i) {
    DeepView view;
    std::string reason;
    if (i >= exactKeys.size() || !deepViewOf(exactKeys[i], width, height, &view, &reason)) {
      snprintf(why, whySize, "keyframe %zu has no view (%s)", i + 1, reason.c_str());
      return false;
    }
    deep = deep || !doubleResolves(view, samples * width, samples * height);
    bits = std::max<mpfr_prec_t>(bits, deepPrecision(view, width, height, 1));
  }
  if (!deep) return true;
  bits += GUARD_BITS;
  std::vector<double> lengths(n - 1);
  for (size_t i = 1; i < n; ++i) {
    KeyAxes a(bits), b(bits);
    keyAxes(exactKeys[i - 1], width, height, a);
    keyAxes(exactKeys[i], width, height, b);
    lengths[i - 1] = std::max(axisLength(a.x, b.x, bits), axisLength(a.y, b.y, bits));
    if (!std::isfinite(lengths[i - 1])) lengths[i - 1] = 0;
  }
  path.keyFrame = placeKeyframes(lengths, path.frames);
  path.exactKeys = exactKeys;
  path.width = width;
  path.height = height;
  path.precision = uint32_t(bits);
  return true;
}

ExactView movieFrameExact(const MoviePath& path, uint32_t k) {
  size_t i = movieSegment(path, k);
  uint32_t first = path.keyFrame[i], last = path.keyFrame[i + 1];
  if (path.precision == 0 || k <= first || k >= last) {
    if (path.precision > 0) return path.exactKeys[k <= first ? i : i + 1];
    return exactViewOfDoubles(movieFrame(path, k).bounds);
  }
  const mpfr_prec_t bits = path.precision;
  KeyAxes a(bits), b(bits);
  keyAxes(path.exactKeys[i], path.width, path.height, a);
  keyAxes(path.exactKeys[i + 1], path.width, path.height, b);
  double t = double(k - first) / double(last - first);
  // The turn (which way each axis runs) is the first keyframe's up to the
  // segment's middle and the second's from there, as in doubles.
  const KeyAxes& turn = t < 0.5 ? a : b;
  Number xLo(bits), xHi(bits), yLo(bits), yHi(bits);
  between(a.x, b.x, t, xLo.v, xHi.v, bits);
  between(a.y, b.y, t, yLo.v, yHi.v, bits);
  int xDigits = digitsFor(xLo.v, xHi.v, bits), yDigits = digitsFor(yLo.v, yHi.v, bits);
  ExactView frame;
  frame.around = false;
  frame.n[0] = deepNumberOf(turn.x.reversed ? xHi.v : xLo.v, xDigits);
  frame.n[1] = deepNumberOf(turn.x.reversed ? xLo.v : xHi.v, xDigits);
  frame.n[2] = deepNumberOf(turn.y.reversed ? yHi.v : yLo.v, yDigits);
  frame.n[3] = deepNumberOf(turn.y.reversed ? yLo.v : yHi.v, yDigits);
  return frame;
}
