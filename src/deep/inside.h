// The deep library's own pieces, shared between its files and not part of
// its interface (deep.h is): exact numbers as GMP rationals, the reference
// orbit, the bilinear tables and the extended-exponent number.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "deep/deep.h"

// ---- Exact numbers (number.cpp) ----------------------------------------------

void setRational(mpq_t out, const DeepRational& r);
void setNumber(mpq_t out, const DeepNumber& n);

// The exact plane point of column j (row i) of a width (height) picture:
// xMin + stepX/2 + j*stepX, yMax - stepY/2 - i*stepY.
struct ExactGrid {
  mpq_t x0, stepX, y0, stepY;  // x0, y0: the first pixel's centre
};
void makeExactGrid(ExactGrid& g, const DeepView& view, uint32_t width, uint32_t height);
void clearExactGrid(ExactGrid& g);
void exactColumn(mpq_t out, const ExactGrid& g, uint32_t j);
void exactRow(mpq_t out, const ExactGrid& g, uint32_t i);

// ---- The extended exponent -----------------------------------------------------

// m * 2^e with 1 <= |m| < 2, or m == 0 (then e is FX_ZERO_EXPONENT): a
// double's precision with an exponent that never overflows or underflows
// in a picture. Each operation rounds once, like double's (the error of an
// addition that drops an operand entirely, more than 1000 binary places
// below the other, is below 2^-999 of the result).
struct Fx {
  double m;
  int64_t e;
};

inline constexpr int64_t FX_ZERO_EXPONENT = INT64_MIN / 4;

// The pixel loop's innermost operations: always inlined, which the
// compiler would not do on its own for their size.
#define FX_INLINE [[gnu::always_inline]] inline

// m (any finite double) times 2^e, normalised.
FX_INLINE Fx fxOf(double m, int64_t e = 0) {
  if (m == 0) return Fx{0, FX_ZERO_EXPONENT};
  uint64_t bits;
  memcpy(&bits, &m, 8);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0) {  // subnormal: rare, the slow way
    int k;
    double f = frexp(m, &k);
    return Fx{2 * f, e + k - 1};
  }
  bits = (bits & ~(uint64_t(0x7FF) << 52)) | (uint64_t(1023) << 52);
  double n;
  memcpy(&n, &bits, 8);
  return Fx{n, e + biased - 1023};
}

// 2^-d for 0 <= d <= 1000, exactly.
FX_INLINE double fxPowerDown(int64_t d) {
  uint64_t bits = uint64_t(1023 - d) << 52;
  double p;
  memcpy(&p, &bits, 8);
  return p;
}

FX_INLINE Fx operator*(Fx a, Fx b) {
  if (a.m == 0 || b.m == 0) return Fx{0, FX_ZERO_EXPONENT};
  return fxOf(a.m * b.m, a.e + b.e);
}
FX_INLINE Fx operator+(Fx a, Fx b) {
  if (b.m == 0) return a;
  if (a.m == 0) return b;
  int64_t d = a.e - b.e;
  if (d >= 0) {
    if (d > 1000) return a;
    return fxOf(a.m + b.m * fxPowerDown(d), a.e);
  }
  if (d < -1000) return b;
  return fxOf(b.m + a.m * fxPowerDown(-d), b.e);
}
// b != 0.
inline Fx fxDiv(Fx a, Fx b) {
  if (a.m == 0) return a;
  return fxOf(a.m / b.m, a.e - b.e);
}
FX_INLINE Fx operator-(Fx a) { return Fx{-a.m, a.e}; }
FX_INLINE Fx operator-(Fx a, Fx b) { return a + (-b); }
FX_INLINE Fx fxAbs(Fx a) { return Fx{fabs(a.m), a.e}; }
inline Fx fxScale(Fx a, int64_t k) { return a.m == 0 ? a : Fx{a.m, a.e + k}; }
// For a >= 0.
FX_INLINE Fx fxSqrt(Fx a) {
  if (a.m == 0) return a;
  if (a.e & 1) return fxOf(sqrt(2 * a.m), (a.e - 1) / 2);
  return fxOf(sqrt(a.m), a.e / 2);
}
FX_INLINE bool fxLess(Fx a, Fx b) {
  int sa = (a.m > 0) - (a.m < 0), sb = (b.m > 0) - (b.m < 0);
  if (sa != sb) return sa < sb;
  if (sa == 0) return false;
  // Same sign: a larger exponent is further from zero.
  if (a.e != b.e) return sa > 0 ? a.e < b.e : a.e > b.e;
  return a.m < b.m;
}
inline bool operator<(Fx a, Fx b) { return fxLess(a, b); }
inline bool operator>(Fx a, Fx b) { return fxLess(b, a); }
inline bool operator<=(Fx a, Fx b) { return !fxLess(b, a); }
inline Fx fxMax(Fx a, Fx b) { return fxLess(a, b) ? b : a; }
inline Fx fxMin(Fx a, Fx b) { return fxLess(a, b) ? a : b; }
// The nearest double (0 or infinity outside its range).
inline double fxDouble(Fx a) {
  if (a.m == 0 || a.e < -1200) return 0 * a.m;
  if (a.e > 1100) return a.m * INFINITY;
  return ldexp(a.m, static_cast<int>(a.e));
}
// log2 |a|, roughly: the exponent.
inline int64_t fxExponent(Fx a) { return a.e; }

// The same operations on double, so that one template serves both.
inline double fxAbs(double a) { return fabs(a); }
inline double fxSqrt(double a) { return sqrt(a); }
inline double fxMax(double a, double b) { return a < b ? b : a; }
inline double fxMin(double a, double b) { return a < b ? a : b; }
inline double fxDouble(double a) { return a; }

// ---- The reference orbit (orbit.cpp) -----------------------------------------

// Z_0 = 0, Z_1 = C, Z_{m+1} = f(Z_m) + C for m < length - 1, computed in
// MPFR and kept rounded to doubles X_m, with r_m >= |X_m - Z_m| (Z the
// exact orbit of C): the rounding to double and MPFR's own, carried.
struct Orbit {
  std::vector<double> x, y, r;
  // |Z_m|^2 - 4 from MPFR, rounded (in Fx: it can be far below doubles'
  // range where the orbit runs along |z| = 2), and a bound on its distance from the
  // exact orbit's: escape tests of points near |z| = 2 measured from it.
  std::vector<Fx> excess, excessError;
  // MPFR's Z_m - X_m rounded to doubles, and the bound r_m would have with
  // them added: rebasing at a point where z = Z_m + δ cancels, near 0,
  // starts from X_m + δ + low with the error of the two together.
  std::vector<double> lowX, lowY;
  std::vector<Fx> lowR;
  // r_m again in Fx, without doubles' floor of 2^-1074: the bound the
  // extended exponent and the tables use.
  std::vector<Fx> rFx;
  bool escaped = false;  // Z_{length-1} escaped (|Z|^2 > 4)
  Fx drift{0, 0};        // the largest bound on |MPFR's Z_m - Z_m|
};
// The orbit of (cx, cy) at their precision, up to Z_limit or the first
// escaped point. False when the memory cannot be had.
bool computeOrbit(Orbit& orbit, Iteration iteration, const mpfr_t cx, const mpfr_t cy,
                  uint32_t limit);

// The plain loop in MPFR for c = (cx, cy), at their precision.
DeepPixel mpfrLoop(Iteration iteration, const mpfr_t cx, const mpfr_t cy, uint32_t limit);

// ---- The bilinear tables (tables.cpp) -------------------------------------------

// One entry: `steps` steps from orbit index m (δ the pixel's delta, dc its
// offset from the reference): δ' = A δ + B dc, A and B real 2x2 matrices
// (row-major: a[0] a[1] / a[2] a[3]). For every pixel with |δ| <= radius and
// |dc| <= the picture's largest, and with A and B those of the exact
// orbit: |δ'true - A δ - B dc| <= aError |δ| + bError |dc| + (trunc_a |δ| +
// trunc_b |dc|)^2, and no point within the steps escapes. normA, normB:
// the matrices' norms (largest singular values), at least. radius 0: none.
template <class R>
struct Entry {
  R a[4], b[4];
  R radius, normA, normB, aError, bError, truncA, truncB;
};

// Level k holds the entries of 2^k steps from m = 1 + i 2^k; levels from
// TABLE_FIRST_LEVEL on are kept, in doubles (B, normB, bError and truncB
// times 2^scale, to be used with dc times 2^-scale; entries out of
// double's range have radius 0) and, for pictures whose deltas leave
// double's range, also in Fx.
inline constexpr int TABLE_FIRST_LEVEL = 2;
struct Tables {
  int levels = 0;  // levels kept: TABLE_FIRST_LEVEL .. TABLE_FIRST_LEVEL + levels - 1
  std::vector<std::vector<Entry<double>>> doubles;
  std::vector<std::vector<Entry<Fx>>> fxs;
};
// dcLargest: the largest |dc| of any pixel; scale: as above.
bool buildTables(Tables& tables, const Orbit& orbit, Iteration iteration, Fx dcLargest,
                 int64_t scale, bool keepFx);
