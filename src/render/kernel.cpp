// The escape-time kernels: z -> z^2 + c and the cubic variant, on SIMD
// vectors with the instruction set chosen at run time. This file is the only
// one that knows about SIMD; it is compiled once per target by Highway.
//
// The pictures must equal the plain scalar loop bit for bit, so every lane
// does exactly the scalar operations in the scalar order; what is gained
// comes from three things that never change a result:
//
// * Lanes are refilled. Each lane holds one pixel; when it finishes, the next
//   pixel of the rows takes its place, so the lanes of a vector need not
//   finish together, and the last pixels of a range go through the same code.
//
// * Steps run in unchecked batches of BATCH, with a check on the last value
//   only. This is sound for lanes with |c|^2 <= 3.6: once the computed |z|^2
//   exceeds 4 we have |z| > 2(1 - u) exactly, so the next value has
//   |z'| >= |z|^2 - |c| - (rounding, a few u * |z|^2) > 2.09 for the square
//   (and > 6 for the cube), whose computed |z'|^2 again exceeds 4; and a
//   component that overflows to inf or NaN stays non-finite, since every new
//   component is a sum with a product of old ones. So an escape anywhere in
//   a batch leaves the last |z|^2 above 4 or NaN, and a batch whose last
//   values all test <= 4 held no escape. Otherwise (a lane flagged, a lane
//   with larger |c|, or a lane that would pass its limit) the vector goes
//   back to the batch's start and replays it one step at a time, testing
//   every value exactly as the plain loop does.
//
// * Cycles are detected exactly. At batch boundaries a lane's z is compared
//   bit for bit with a value saved earlier (saved again at doubling
//   intervals, after Brent). The step is a fixed function of z and c, so a
//   repeat means the orbit cycles through values that were all tested and
//   none escaped: the point never escapes, whatever the limit.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "render/render.h"

HWY_BEFORE_NAMESPACE();
namespace quendrik {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr int BATCH = 16;        // unchecked steps between checks
constexpr int IN_FLIGHT = 4;     // independent vectors, to hide latency
constexpr double FAST_C2 = 3.6;  // |c|^2 bound for unchecked batches

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
constexpr size_t MAX_LANES = HWY_MAX_BYTES / sizeof(double);
constexpr size_t SLOTS = IN_FLIGHT * MAX_LANES;

template <Iteration IT>
HWY_INLINE void iterate(D d, V& zx, V& zy, V cx, V cy) {
  const V zx2 = hn::Mul(zx, zx);
  const V zy2 = hn::Mul(zy, zy);
  if constexpr (IT == Iteration::quadratic) {
    const V nzy = hn::Add(hn::Mul(zy, hn::Add(zx, zx)), cy);
    zx = hn::Add(hn::Sub(zx2, zy2), cx);
    zy = nzy;
  } else {
    const V three = hn::Set(d, 3.0);
    const V nzx =
        hn::Add(hn::Sub(hn::Mul(zy, hn::Mul(zx2, three)), hn::Mul(zy2, zy)), cx);
    const V nzy =
        hn::Add(hn::Sub(hn::Mul(zx2, zx), hn::Mul(zy2, hn::Mul(zx, three))), cy);
    zx = nzx;
    zy = nzy;
  }
}

HWY_INLINE V magnitude(V zx, V zy) {
  return hn::Add(hn::Mul(zx, zx), hn::Mul(zy, zy));
}

HWY_INLINE uint64_t maskBits(D d, M m) {
  uint8_t bytes[8] = {};
  hn::StoreMaskBits(d, m, bytes);
  uint64_t bits = 0;
  for (int b = 0; b < 8; ++b) bits |= uint64_t(bytes[b]) << (8 * b);
  return bits;
}

// Lane state, one slot per lane of every vector in flight. Doubles hold the
// counts too (exact below 2^53) so that every check is a vector compare.
struct Lanes {
  HWY_ALIGN double zx[SLOTS], zy[SLOTS], cx[SLOTS], cy[SLOTS];
  HWY_ALIGN double savedX[SLOTS], savedY[SLOTS];  // for cycle detection
  HWY_ALIGN double n[SLOTS];                      // steps taken
  HWY_ALIGN double saveAt[SLOTS];                 // next step count to save at
  HWY_ALIGN double active[SLOTS];                 // 1 while a pixel is held
  HWY_ALIGN double fast[SLOTS];                   // 1 when |c|^2 <= FAST_C2
  uint32_t pixel[SLOTS];
};

struct Job {
  const PixelGrid* grid;
  uint32_t firstRow;
  uint64_t total;  // pixels in the range
  uint64_t next;   // next pixel to hand to a lane
  uint32_t limit;
  uint32_t* counts;
  double* magnitudes;
};

// Puts the next pixel that needs iterating into slot s, finishing on the way
// every pixel decided by its first test. Returns false when none is left.
inline bool refill(Job& job, Lanes& L, size_t s) {
  const PixelGrid& g = *job.grid;
  while (job.next < job.total) {
    uint64_t p = job.next++;
    uint32_t row = job.firstRow + static_cast<uint32_t>(p / g.width);
    uint32_t col = static_cast<uint32_t>(p % g.width);
    double cx = g.x0 + col * g.stepX;
    double cy = g.y0 - row * g.stepY;
    double m = cx * cx + cy * cy;
    if (job.limit == 0) {
      job.counts[p] = NEVER_ESCAPES;
      job.magnitudes[p] = 0.0;
      continue;
    }
    if (m > 4) {
      job.counts[p] = 0;
      job.magnitudes[p] = m;
      continue;
    }
    L.zx[s] = L.cx[s] = L.savedX[s] = cx;
    L.zy[s] = L.cy[s] = L.savedY[s] = cy;
    L.n[s] = 0;
    L.saveAt[s] = BATCH;
    L.active[s] = 1;
    L.fast[s] = m <= FAST_C2 ? 1 : 0;
    L.pixel[s] = static_cast<uint32_t>(p);
    return true;
  }
  // An idle lane iterates 0 -> 0: never escapes, never forces a replay.
  L.zx[s] = L.zy[s] = L.cx[s] = L.cy[s] = L.savedX[s] = L.savedY[s] = 0;
  L.n[s] = 0;
  L.saveAt[s] = BATCH;
  L.active[s] = 0;
  L.fast[s] = 1;
  return false;
}

inline void finish(Job& job, Lanes& L, size_t s, uint32_t count, double m) {
  job.counts[L.pixel[s]] = count;
  job.magnitudes[L.pixel[s]] = m;
  L.active[s] = 0;
}

// One vector, BATCH steps, a test after every step: the plain loop's order.
// Lanes that escape or reach the limit are finished; the rest keep going.
// Returns whether any lane finished.
template <Iteration IT>
HWY_NOINLINE bool replay(D d, Job& job, Lanes& L, size_t base) {
  const size_t N = hn::Lanes(d);
  const V four = hn::Set(d, 4.0);
  const V one = hn::Set(d, 1.0);
  const V limit = hn::Set(d, static_cast<double>(job.limit));
  V zx = hn::Load(d, L.zx + base), zy = hn::Load(d, L.zy + base);
  const V cx = hn::Load(d, L.cx + base), cy = hn::Load(d, L.cy + base);
  V n = hn::Load(d, L.n + base);
  M alive = hn::Eq(hn::Load(d, L.active + base), one);
  bool anyEnded = false;
  for (int k = 0; k < BATCH && !hn::AllFalse(d, alive); ++k) {
    iterate<IT>(d, zx, zy, cx, cy);
    n = hn::Add(n, one);
    const V m = magnitude(zx, zy);
    const M atLimit = hn::And(alive, hn::Eq(n, limit));
    const M escaped = hn::AndNot(atLimit, hn::And(alive, hn::Gt(m, four)));
    const M ended = hn::Or(atLimit, escaped);
    if (HWY_UNLIKELY(!hn::AllFalse(d, ended))) {
      HWY_ALIGN double ms[MAX_LANES], ns[MAX_LANES];
      hn::Store(m, d, ms);
      hn::Store(n, d, ns);
      const uint64_t limitBits = maskBits(d, atLimit);
      const uint64_t escapeBits = maskBits(d, escaped);
      for (size_t i = 0; i < N; ++i) {
        if (limitBits >> i & 1) finish(job, L, base + i, NEVER_ESCAPES, 0.0);
        if (escapeBits >> i & 1)
          finish(job, L, base + i, static_cast<uint32_t>(ns[i]), ms[i]);
      }
      alive = hn::AndNot(ended, alive);
      anyEnded = true;
    }
  }
  hn::Store(zx, d, L.zx + base);
  hn::Store(zy, d, L.zy + base);
  hn::Store(n, d, L.n + base);
  return anyEnded;
}

template <Iteration IT>
void run(Job& job, bool detectCycles) {
  const D d;
  const size_t N = hn::Lanes(d);
  const size_t slots = IN_FLIGHT * N;
  Lanes L;
  size_t live = 0;
  for (size_t s = 0; s < slots; ++s) live += refill(job, L, s);

  const V four = hn::Set(d, 4.0);
  const V one = hn::Set(d, 1.0);
  const V batch = hn::Set(d, static_cast<double>(BATCH));
  const V limit = hn::Set(d, static_cast<double>(job.limit));
  const hn::RebindToSigned<D> di;

  while (live > 0) {
    // Every vector runs the batch unchecked; the checks below decide
    // whether that run stands or the vector replays it step by step.
    V zx[IN_FLIGHT], zy[IN_FLIGHT], cx[IN_FLIGHT], cy[IN_FLIGHT];
    for (int u = 0; u < IN_FLIGHT; ++u) {
      zx[u] = hn::Load(d, L.zx + u * N);
      zy[u] = hn::Load(d, L.zy + u * N);
      cx[u] = hn::Load(d, L.cx + u * N);
      cy[u] = hn::Load(d, L.cy + u * N);
    }
    for (int k = 0; k < BATCH; ++k) {
      for (int u = 0; u < IN_FLIGHT; ++u) iterate<IT>(d, zx[u], zy[u], cx[u], cy[u]);
    }

    bool anyEnded = false;
    for (int u = 0; u < IN_FLIGHT; ++u) {
      const size_t base = u * N;
      const V n = hn::Load(d, L.n + base);
      const M idle = hn::Ne(hn::Load(d, L.active + base), one);
      const M clean = hn::Le(magnitude(zx[u], zy[u]), four);
      const M fast = hn::Eq(hn::Load(d, L.fast + base), one);
      const M inLimit = hn::Or(idle, hn::Le(hn::Add(n, batch), limit));
      if (hn::AllTrue(d, hn::And(clean, hn::And(fast, inLimit)))) {
        hn::Store(zx[u], d, L.zx + base);
        hn::Store(zy[u], d, L.zy + base);
        hn::Store(hn::Add(n, batch), d, L.n + base);
      } else {
        anyEnded |= replay<IT>(d, job, L, base);
      }

      // Lanes at their limit are interior, as are lanes whose z came back.
      const V active = hn::Load(d, L.active + base);
      const V nNow = hn::Load(d, L.n + base);
      M interior = hn::Eq(nNow, limit);
      if (detectCycles) {
        const V x = hn::Load(d, L.zx + base), y = hn::Load(d, L.zy + base);
        const V sx = hn::Load(d, L.savedX + base), sy = hn::Load(d, L.savedY + base);
        const auto sameX = hn::Eq(hn::BitCast(di, x), hn::BitCast(di, sx));
        const auto sameY = hn::Eq(hn::BitCast(di, y), hn::BitCast(di, sy));
        interior = hn::Or(interior, hn::RebindMask(d, hn::And(sameX, sameY)));
        const V saveAt = hn::Load(d, L.saveAt + base);
        const M save = hn::Eq(nNow, saveAt);
        hn::Store(hn::IfThenElse(save, x, sx), d, L.savedX + base);
        hn::Store(hn::IfThenElse(save, y, sy), d, L.savedY + base);
        hn::Store(hn::IfThenElse(save, hn::Add(saveAt, saveAt), saveAt), d,
                  L.saveAt + base);
      }
      interior = hn::And(interior, hn::Eq(active, one));
      if (HWY_UNLIKELY(!hn::AllFalse(d, interior))) {
        const uint64_t bits = maskBits(d, interior);
        for (size_t i = 0; i < N; ++i) {
          if (bits >> i & 1) finish(job, L, base + i, NEVER_ESCAPES, 0.0);
        }
        anyEnded = true;
      }
    }

    if (anyEnded) {
      live = 0;
      for (size_t s = 0; s < slots; ++s) {
        if (L.active[s] == 0) refill(job, L, s);
        live += L.active[s] != 0;
      }
    }
  }
}

void EscapeRows(Iteration iteration, const PixelGrid& grid, uint32_t firstRow,
                uint32_t rows, uint32_t limit, bool detectCycles,
                uint32_t* counts, double* magnitudes) {
  Job job{&grid, firstRow, uint64_t(rows) * grid.width, 0, limit, counts, magnitudes};
  if (iteration == Iteration::quadratic) {
    run<Iteration::quadratic>(job, detectCycles);
  } else {
    run<Iteration::cubic>(job, detectCycles);
  }
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace quendrik
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quendrik {
HWY_EXPORT(EscapeRows);
HWY_EXPORT(TargetName);
}  // namespace quendrik

void escapeRows(Iteration iteration, const PixelGrid& grid, uint32_t firstRow,
                uint32_t rows, uint32_t limit, bool detectCycles,
                uint32_t* counts, double* magnitudes) {
  HWY_DYNAMIC_DISPATCH(quendrik::EscapeRows)(iteration, grid, firstRow, rows, limit,
                                             detectCycles, counts, magnitudes);
}

const char* simdTargetName() { return HWY_DYNAMIC_DISPATCH(quendrik::TargetName)(); }
#endif
