// The smooth grey levels of escape-time pictures, on SIMD vectors with the
// instruction set chosen at run time: a dispatch unit of its own, compiled
// once per target by Highway.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/grey.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>

#include "render/kernel-inl.h"
#include "render/render.h"

HWY_BEFORE_NAMESPACE();
namespace quendrik {
namespace HWY_NAMESPACE {

// The smooth grey level is trunc(255 |sin x|) with x worked out from the
// count and |z|^2 by sqrt, two logs and a division, and libm's log and sin
// cost most of a short picture. Highway's vector log and sin are documented
// within 4 and 3 ulp of the true functions, as libm's are within 1, so for
// counts below 2^31, |z|^2 in (4, 1e300] and |x| <= 30000 the two ways to
// 255 |sin x| differ by less than 1e-8 (x itself by a few ulp of 30000).
// Where the vector value is further than LEVEL_MARGIN from every integer,
// both truncate alike; any lane nearer an integer, or outside those ranges,
// is coloured by smoothGreyColour itself.
constexpr double LEVEL_MARGIN = 1e-6;
constexpr double MAX_SMOOTH_MAGNITUDE = 1e300;
constexpr double MAX_SMOOTH_ANGLE = 30000;  // Highway's sin holds to 39000

HWY_INLINE void greyLevels(D d, const uint32_t* counts, const double* magnitudes,
                           size_t lanes, uint8_t* levels) {
  const hn::Rebind<int32_t, D> di32;
  const hn::Rebind<uint8_t, D> du8;
  const V zero = hn::Zero(d);
  // Counts of 2^31 and above read as negative, NEVER_ESCAPES as -1.
  const V count = hn::PromoteTo(d, hn::LoadU(di32, reinterpret_cast<const int32_t*>(counts)));
  const V m = hn::LoadU(d, magnitudes);
  const M interior = hn::Eq(count, hn::Set(d, -1.0));
  if (hn::AllTrue(d, interior)) {  // common inside the set, and cheap
    for (size_t i = 0; i < lanes; ++i) levels[i] = INTERIOR_GREY;
    return;
  }
  M sure = hn::And(hn::Ge(count, zero), hn::And(hn::Gt(m, hn::Set(d, 4.0)),
                                                  hn::Le(m, hn::Set(d, MAX_SMOOTH_MAGNITUDE))));
  // Lanes out of range work on harmless values and are thrown away. The
  // approximation need not follow libm's order: log(sqrt m) = log(m) / 2.
  const V safeM = hn::IfThenElse(sure, m, hn::Set(d, 5.0));
  const V safeCount = hn::IfThenElseZero(sure, count);
  const V logLog = hn::Log(d, hn::Mul(hn::Log(d, safeM), hn::Set(d, 0.5)));
  const V mu = hn::Sub(safeCount, hn::Mul(logLog, hn::Set(d, 1.4426950408889634)));
  const V x = hn::Mul(mu, hn::Set(d, DEGREE));
  sure = hn::And(sure, hn::Le(hn::Abs(x), hn::Set(d, MAX_SMOOTH_ANGLE)));
  const V t = hn::Mul(hn::Set(d, 255.0), hn::Abs(hn::Sin(d, hn::IfThenElseZero(sure, x))));
  sure = hn::And(sure, hn::Gt(hn::Abs(hn::Sub(t, hn::Round(t))), hn::Set(d, LEVEL_MARGIN)));
  const V level = hn::IfThenElse(interior, hn::Set(d, INTERIOR_GREY),
                                 hn::IfThenElseZero(sure, hn::Floor(t)));
  const auto bytes = hn::DemoteTo(du8, hn::DemoteTo(di32, level));
  if (lanes == hn::Lanes(d)) {
    hn::StoreU(bytes, du8, levels);
  } else {
    uint8_t all[MAX_LANES];
    hn::StoreU(bytes, du8, all);
    for (size_t i = 0; i < lanes; ++i) levels[i] = all[i];
  }
  uint64_t unsure = ~maskBits(d, hn::Or(sure, interior)) & ((uint64_t(2) << (lanes - 1)) - 1);
  for (; unsure != 0; unsure &= unsure - 1) {
    const int i = __builtin_ctzll(unsure);
    levels[i] = smoothGreyColour(counts[i], magnitudes[i]).r;
  }
}

void SmoothGreyLevelsOnTarget(const uint32_t* counts, const double* magnitudes, size_t n,
                      uint8_t* levels) {
  const D d;
  const size_t N = hn::Lanes(d);
  size_t i = 0;
  for (; i + N <= n; i += N) greyLevels(d, counts + i, magnitudes + i, N, levels + i);
  if (i == n) return;
  // The last few pixels go through the same code, padded with interior ones.
  uint32_t tailCounts[MAX_LANES];
  double tailMagnitudes[MAX_LANES];
  for (size_t k = 0; k < N; ++k) {
    tailCounts[k] = i + k < n ? counts[i + k] : NEVER_ESCAPES;
    tailMagnitudes[k] = i + k < n ? magnitudes[i + k] : 0.0;
  }
  greyLevels(d, tailCounts, tailMagnitudes, n - i, levels + i);
}

}  // namespace HWY_NAMESPACE
}  // namespace quendrik
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quendrik {
HWY_EXPORT(SmoothGreyLevelsOnTarget);
}  // namespace quendrik

using namespace quendrik;

void smoothGreyLevels(const uint32_t* counts, const double* magnitudes, size_t n,
                      uint8_t* levels) {
  HWY_DYNAMIC_DISPATCH(SmoothGreyLevelsOnTarget)(counts, magnitudes, n, levels);
}
#endif
