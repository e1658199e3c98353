// The escape-time kernels: z -> z^2 + c and the cubic variant, on SIMD
// vectors with the instruction set chosen at run time, and the smooth grey
// levels worked out from their counts. This file is the only one that knows
// about SIMD; it is compiled once per target by Highway.
//
// The pictures must equal the plain scalar loop bit for bit, so every lane
// does exactly the scalar operations in the scalar order; what is gained
// comes from four things that never change a result:
//
// * Neighbours start together. Most pixels of a picture escape within a few
//   steps, at nearly the same count as their neighbours, so every chunk of
//   pixels first runs in lockstep, a few vectors at a time, with the plain
//   loop's test at every step, until the limit, LOCKSTEP_MAX steps, or most
//   of its pixels have finished (at low limits, all the way to the limit).
//
// * Lanes are refilled. The pixels left over go on one to a lane; when a
//   lane finishes, the next pixel takes its place before the next batch,
//   so the lanes of a vector need not finish together, and the last pixels
//   of a range go through the same code. Several vectors are in flight to
//   hide the latency of each step.
//
// * Long orbits run in unchecked batches of BATCH steps, with a test of the
//   last value only. This is sound for lanes with |c|^2 <= 3.6: once the
//   computed |z|^2 exceeds 4 we have |z| > 2(1 - u) exactly, so the next
//   value has |z'| >= |z|^2 - |c| - (rounding, a few u * |z|^2) > 2.09 for
//   the square (and > 6 for the cube), whose computed |z'|^2 again exceeds
//   4; and a component that overflows to inf or NaN stays non-finite, since
//   every new component is a sum with a product of old ones. So an escape
//   anywhere in a batch leaves the last |z|^2 above 4 or NaN, and a batch
//   whose last values all test <= 4 held no escape. The same holds for
//   every stretch of a batch, so a batch keeps its values every KEPT_EVERY
//   steps: where a lane is flagged at the end, or meets its limit within
//   the batch, only its first stretch that ends flagged (or holds the
//   limit) is run again from its kept value, testing every value exactly as
//   the plain loop does; the batch stands for the other lanes. Lanes with
//   larger |c| run one step at a time with every test.
//
// * Cycles are detected exactly. Between batches a lane's z is compared bit
//   for bit with a value saved at an earlier step (saved again at doubling
//   step counts, after Brent). The step is a fixed function of z and c, so
//   a repeat means the orbit cycles through values that were all tested and
//   none escaped: the point never escapes, whatever the limit.
//
// Reading order. The entry is EscapePixels (near the end, dispatched per
// target below it), which calls run(). run() fills every lane through
// refill(), then loops on stepUnchecked() (a batch with no tests, which
// hands the lanes that ended in it to settleRun() and those that cycle to
// settleInterior()) and, where a vector holds a lane with large |c|,
// stepChecked() (tested steps, which write down the pixels that finish)
// and checkCycles(). A pixel meets them in this order: morePixels() takes
// a chunk from the queue and runs firstSteps() (lockstep) on it; what
// survives waits in Survivors until refill() gives it a lane; from there
// the batches take it to its end (finish()), and its lane takes the next
// pixel. The smooth grey levels (greyLevels) come last and stand alone.
//
// Vector shapes. The same code runs on x86 (SSSE3 to AVX-512), on ARM
// (NEON and SVE, whose vectors hold anything from 2 to 32 doubles) and on
// plain scalar code. SVE vectors have no size known to the compiler, so
// they can be neither array elements nor struct members: the vectors in
// flight are named locals, one set per vector (WITH_EACH_VECTOR), which is
// also what keeps every compiler from moving them out of the registers.
// Masks are read a vector at a time, through Highway's own operations.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/kernel.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>


#include "render/render.h"

HWY_BEFORE_NAMESPACE();
namespace quendrik {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr uint64_t CHUNK = 64;   // pixels a thread takes from the queue at once
// Steps between checks for cycles, at most. Longer batches spread the work
// done between them; shorter ones waste fewer steps after an escape and
// find cycles sooner. 48 measured best of 32 to 64 on every view.
constexpr int BATCH = 48;
constexpr int LONGEST_BATCH = 8 * BATCH;  // without cycle detection, at most
// Independent vectors, to hide the latency of a step: five where the
// target has 32 vector registers (AVX-512, NEON, SVE), four where it has 16
// (SSSE3 to AVX2). They are also the vectors that run in lockstep in the
// first steps.
#if HWY_ARCH_X86 && HWY_TARGET > HWY_AVX3
constexpr int IN_FLIGHT = 4;
#else
constexpr int IN_FLIGHT = 5;
#endif
constexpr int KEPT_EVERY = 4;  // steps between the values a batch keeps
constexpr double FAST_C2 = 3.6;  // |c|^2 bound for unchecked batches
constexpr int FIRST_STEPS = 16;  // steps every pixel runs in lockstep first
constexpr int LOCKSTEP_MAX = 32;  // and on while most of them are alive
constexpr uint32_t LOCKSTEP_WHOLE = 256;  // or all the way, at limits up to this

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
constexpr size_t MAX_LANES = HWY_MAX_BYTES / sizeof(double);
constexpr size_t SLOTS = IN_FLIGHT * MAX_LANES;
static_assert(MAX_LANES <= 64, "the lanes of a vector fit one mask word");

// The state of the vectors in flight, as named locals: z, c and whether
// each lane holds a pixel.
#ifndef QUENDRIK_FLIGHT_MACROS
#define QUENDRIK_FLIGHT_MACROS
#define FLIGHT_LOCALS(d)                                                       \
  V zx0 = hn::Zero(d), zy0 = zx0, cx0 = zx0, cy0 = zx0, zx1 = zx0, zy1 = zx0, \
    cx1 = zx0, cy1 = zx0, zx2 = zx0, zy2 = zx0, cx2 = zx0, cy2 = zx0,         \
    zx3 = zx0, zy3 = zx0, cx3 = zx0, cy3 = zx0, zx4 = zx0, zy4 = zx0,         \
    cx4 = zx0, cy4 = zx0;                                                      \
  M alive0 = hn::FirstN(d, 0), alive1 = alive0, alive2 = alive0,             \
    alive3 = alive0, alive4 = alive0
// Calls f(u, zx, zy, cx, cy, alive) for each vector u in flight, in order.
#define WITH_EACH_VECTOR(f)                                              \
  do {                                                                   \
    f(0, zx0, zy0, cx0, cy0, alive0);                                    \
    f(1, zx1, zy1, cx1, cy1, alive1);                                    \
    f(2, zx2, zy2, cx2, cy2, alive2);                                    \
    f(3, zx3, zy3, cx3, cy3, alive3);                                    \
    if constexpr (IN_FLIGHT > 4) f(4, zx4, zy4, cx4, cy4, alive4);       \
  } while (0)
#endif

// One step of the orbit, in the plain loop's operations and order.
template <Iteration IT>
HWY_INLINE void iterate(D d, V& zx, V& zy, V cx, V cy) {
  const V zx2 = hn::Mul(zx, zx);
  const V zy2 = hn::Mul(zy, zy);
  if constexpr (IT == Iteration::quadratic) {
    const V x = hn::Add(hn::Sub(zx2, zy2), cx);
    zy = hn::Add(hn::Mul(zy, hn::Add(zx, zx)), cy);
    zx = x;
  } else {
    const V three = hn::Set(d, 3.0);
    const V x = hn::Add(hn::Sub(hn::Mul(zy, hn::Mul(zx2, three)), hn::Mul(zy2, zy)), cx);
    zy = hn::Add(hn::Sub(hn::Mul(zx2, zx), hn::Mul(zy2, hn::Mul(zx, three))), cy);
    zx = x;
  }
}

HWY_INLINE V magnitude(V zx, V zy) {
  return hn::Add(hn::Mul(zx, zx), hn::Mul(zy, zy));
}

// Lane i of the mask as bit i. StoreMaskBits puts lane i at bit i % 8 of
// byte i / 8, whatever the byte order of the machine.
HWY_INLINE uint64_t maskBits(D d, M m) {
  uint8_t bytes[8] = {};
  hn::StoreMaskBits(d, m, bytes);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(bytes[i]) << (8 * i);
  return bits;
}

// The mask whose lane i is bit i of `bits`.
HWY_INLINE M lanesOf(D d, uint64_t bits) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return hn::LoadMaskBits(d, bytes);
}

// Lane state, one slot per lane of every vector in flight. Doubles hold the
// counts too (exact below 2^53) so that every check is a vector compare.
struct Lanes {
  HWY_ALIGN double zx[SLOTS], zy[SLOTS], cx[SLOTS], cy[SLOTS];
  HWY_ALIGN double savedX[SLOTS], savedY[SLOTS];  // for cycle detection
  HWY_ALIGN double savedN[SLOTS];                 // the step count saved at
  HWY_ALIGN double n[SLOTS];                      // steps taken
  HWY_ALIGN double saveAt[SLOTS];                 // next step count to save at
  HWY_ALIGN double active[SLOTS];                 // 1 while a pixel is held
  HWY_ALIGN double fast[SLOTS];                   // 1 when |c|^2 <= FAST_C2
  uint32_t pixel[SLOTS];
};

// Pixels that the first steps left undecided, with their orbits so far:
// z after n steps, the value to be tested next.
struct Survivors {
  HWY_ALIGN double zx[CHUNK], zy[CHUNK];
  HWY_ALIGN double cx[CHUNK], cy[CHUNK];
  uint32_t pixel[CHUNK];
  int n[CHUNK];  // steps taken
  uint32_t count = 0;
  uint32_t taken = 0;
};

struct Job {
  const PixelGrid* grid;
  PixelQueue* queue;
  uint32_t limit;
  uint32_t* counts;  // indexed from queue->first
  double* magnitudes;
  Survivors survivors;
  bool drained = false;  // no pixel left to hand out
  // Steps of the plain loop that the pixels finished here needed, counting
  // a cycle's pixels only up to the step where it was seen: the work that
  // was really done, for the benchmark.
  uint64_t stepsTaken = 0;
};

// The first steps of every pixel of a chunk, a few vectors of neighbouring
// pixels at a time in lockstep, each step tested as in the plain loop. Most
// pixels of a picture escape within these few steps, and neighbours escape
// at nearly the same count, so this settles them at the cost of a handful of
// vector steps; the rest go on to the lanes with their orbits so far.
template <Iteration IT>
HWY_NOINLINE void firstSteps(D d, Job& job, uint64_t start, uint64_t end) {
  const PixelGrid& g = *job.grid;
  const size_t N = hn::Lanes(d);
  const size_t count = static_cast<size_t>(end - start);
  HWY_ALIGN double cxs[CHUNK + IN_FLIGHT * MAX_LANES];
  HWY_ALIGN double cys[CHUNK + IN_FLIGHT * MAX_LANES];
  uint32_t row = static_cast<uint32_t>(start / g.width);
  uint32_t col = static_cast<uint32_t>(start % g.width);
  for (size_t i = 0; i < count; ++i) {
    cxs[i] = columnX(g, col);
    cys[i] = rowY(g, row);
    if (++col == g.width) {
      col = 0;
      ++row;
    }
  }
  for (size_t i = count; i < CHUNK + IN_FLIGHT * MAX_LANES; ++i) cxs[i] = cys[i] = 0;
  const uint64_t first = start - job.queue->first;
  if (job.limit == 0) {
    for (size_t i = 0; i < count; ++i) {
      job.counts[first + i] = NEVER_ESCAPES;
      job.magnitudes[first + i] = 0.0;
    }
    return;
  }
  const V four = hn::Set(d, 4.0);
  const V never = hn::Set(d, static_cast<double>(NEVER_ESCAPES));
  const M none = hn::FirstN(d, 0);
  // At low limits the lanes would spend most of their time near a limit,
  // testing it every step, so lockstep then runs to the end.
  const bool whole = job.limit <= LOCKSTEP_WHOLE;
  const int steps = whole ? static_cast<int>(job.limit) : LOCKSTEP_MAX;
  for (size_t at = 0; at < count; at += IN_FLIGHT * N) {
    // Lanes that escape are emptied (z = c = 0 never escapes again), so the
    // steps need not track which are alive; a lane's count and |z|^2 are
    // written down, in memory, only at the steps where something escapes.
    FLIGHT_LOCALS(d);
    HWY_ALIGN double e[IN_FLIGHT * MAX_LANES], m[IN_FLIGHT * MAX_LANES];
    auto load = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) {
      zx = cx = hn::Load(d, cxs + at + u * N);
      zy = cy = hn::Load(d, cys + at + u * N);
      // Lanes past the end count as escaped at once, and are never used.
      const size_t used = at + u * N < count ? count - (at + u * N) : 0;
      hn::Store(hn::IfThenElseZero(hn::FirstN(d, used), never), d, e + u * N);
      hn::Store(hn::Zero(d), d, m + u * N);
    };
    WITH_EACH_VECTOR(load);
    const size_t lanes = count - at < IN_FLIGHT * N ? count - at : IN_FLIGHT * N;
    int done = 0;
    while (done < steps) {
      // The test of the value in hand, then the step.
      const int k = done;
      M any = none;
      auto test = [&](int, V& zx, V& zy, V&, V&, M&) {
        any = hn::Or(any, hn::Gt(magnitude(zx, zy), four));
      };
      WITH_EACH_VECTOR(test);
      if (HWY_UNLIKELY(!hn::AllFalse(d, any))) {
        M left = none;
        auto record = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) {
          const V mag = magnitude(zx, zy);
          const M escaped = hn::Gt(mag, four);
          const V before = hn::Load(d, e + u * N);
          hn::Store(hn::IfThenElse(escaped, hn::Set(d, k), before), d, e + u * N);
          hn::Store(hn::IfThenElse(escaped, mag, hn::Load(d, m + u * N)), d, m + u * N);
          zx = hn::IfThenElseZero(hn::Not(escaped), zx);
          zy = hn::IfThenElseZero(hn::Not(escaped), zy);
          cx = hn::IfThenElseZero(hn::Not(escaped), cx);
          cy = hn::IfThenElseZero(hn::Not(escaped), cy);
          left = hn::Or(left, hn::AndNot(escaped, hn::Eq(before, never)));
        };
        WITH_EACH_VECTOR(record);
        if (hn::AllFalse(d, left)) break;
        if (!whole && k >= FIRST_STEPS) {
          size_t alive = 0;
          for (int u = 0; u < IN_FLIGHT; ++u) {
            alive += hn::CountTrue(d, hn::Eq(hn::Load(d, e + u * N), never));
          }
          if (alive * 2 < lanes) break;
        }
      }
      auto step = [&](int, V& zx, V& zy, V& cx, V& cy, M&) { iterate<IT>(d, zx, zy, cx, cy); };
      WITH_EACH_VECTOR(step);
      ++done;
    }
    // Lanes still going after the last step: interior if that was the
    // limit, else handed on.
    const bool atLimit = done == static_cast<int>(job.limit);
    Survivors& sv = job.survivors;
    HWY_ALIGN double x[IN_FLIGHT * MAX_LANES], y[IN_FLIGHT * MAX_LANES];
    auto keep = [&](int u, V& zx, V& zy, V&, V&, M&) {
      hn::Store(zx, d, x + u * N);
      hn::Store(zy, d, y + u * N);
    };
    WITH_EACH_VECTOR(keep);
    for (size_t i = 0; i < lanes; ++i) {
      const uint64_t p = first + at + i;
      if (!atLimit && e[i] == static_cast<double>(NEVER_ESCAPES)) {
        sv.zx[sv.count] = x[i];
        sv.zy[sv.count] = y[i];
        sv.cx[sv.count] = cxs[at + i];
        sv.cy[sv.count] = cys[at + i];
        sv.n[sv.count] = done;
        sv.pixel[sv.count++] = static_cast<uint32_t>(p);
      } else {
        job.counts[p] = static_cast<uint32_t>(e[i]);
        job.magnitudes[p] = m[i];
        job.stepsTaken += job.counts[p] == NEVER_ESCAPES ? job.limit : job.counts[p];
      }
    }
  }
}

// Whether a pixel is left for the lanes, running the first steps of new
// chunks from the queue until one is.
template <Iteration IT>
inline bool morePixels(D d, Job& job) {
  Survivors& sv = job.survivors;
  while (sv.taken == sv.count) {
    if (job.drained) return false;
    uint64_t start = job.queue->next.fetch_add(CHUNK, std::memory_order_relaxed);
    if (start >= job.queue->end) {
      job.drained = true;
      return false;
    }
    uint64_t end = start + CHUNK < job.queue->end ? start + CHUNK
                                                              : job.queue->end;
    sv.count = sv.taken = 0;
    firstSteps<IT>(d, job, start, end);
  }
  return true;
}

// Puts the next pixel left into slot s. Returns false when none is left.
template <Iteration IT>
inline bool refill(D d, Job& job, Lanes& L, size_t s) {
  if (morePixels<IT>(d, job)) {
    Survivors& sv = job.survivors;
    const uint32_t t = sv.taken++;
    L.zx[s] = L.savedX[s] = sv.zx[t];
    L.zy[s] = L.savedY[s] = sv.zy[t];
    L.cx[s] = sv.cx[t];
    L.cy[s] = sv.cy[t];
    L.n[s] = L.savedN[s] = sv.n[t];
    L.saveAt[s] = sv.n[t] + BATCH;
    L.active[s] = 1;
    L.fast[s] = sv.cx[t] * sv.cx[t] + sv.cy[t] * sv.cy[t] <= FAST_C2 ? 1 : 0;
    L.pixel[s] = sv.pixel[t];
    return true;
  }
  // An idle lane iterates 0 -> 0: never escapes, never forces a replay.
  L.zx[s] = L.zy[s] = L.cx[s] = L.cy[s] = L.savedX[s] = L.savedY[s] = 0;
  L.n[s] = L.savedN[s] = 0;
  L.saveAt[s] = BATCH;
  L.active[s] = 0;
  L.fast[s] = 1;
  return false;
}

// The orbits of vector u in flight, from the lane state.
HWY_INLINE void loadOrbit(D d, const Lanes& L, int u, V& zx, V& zy, V& cx, V& cy) {
  const size_t at = u * hn::Lanes(d);
  zx = hn::Load(d, L.zx + at);
  zy = hn::Load(d, L.zy + at);
  cx = hn::Load(d, L.cx + at);
  cy = hn::Load(d, L.cy + at);
}

// A pixel's end: its count (NEVER_ESCAPES for interior) and |z|^2, and the
// plain-loop steps it needed; its lane is left empty.
inline void finish(Job& job, Lanes& L, size_t s, uint32_t count, double m, uint64_t steps) {
  job.stepsTaken += steps;
  job.counts[L.pixel[s]] = count;
  job.magnitudes[L.pixel[s]] = m;
  L.active[s] = 0;
}

// Gives every finished lane of vector `base` the next pixel.
template <Iteration IT>
HWY_NOINLINE void refillLanes(D d, Job& job, Lanes& L, size_t base) {
  const size_t N = hn::Lanes(d);
  for (size_t i = 0; i < N; ++i) {
    if (L.active[base + i] == 0) refill<IT>(d, job, L, base + i);
  }
}

// Every vector in flight, `steps` steps, with the plain loop's test before
// every step: a lane escapes with the count of the value tested, or is
// interior when the value at count limit - 1 does not escape either.
//
// A lane that ends is written down where it ends (its count and |z|^2, in
// memory) and emptied (z = c = 0 never escapes again), and the steps go on:
// the orbits never leave the registers, and the pixels that ended are
// settled, and their lanes refilled, once the steps are done.
template <Iteration IT>
HWY_NOINLINE void stepChecked(D d, Job& job, Lanes& L, int steps) {
  const size_t N = hn::Lanes(d);
  const V four = hn::Set(d, 4.0);
  const V one = hn::Set(d, 1.0);
  const V never = hn::Set(d, static_cast<double>(NEVER_ESCAPES));
  const M none = hn::FirstN(d, 0);
  // A lane's count at step k is base + k, so the steps need not count. The
  // bases and the endings stay in memory, leaving the registers to the
  // orbits; an ending's count is -1 while its lane goes on.
  HWY_ALIGN double base[SLOTS], endCount[SLOTS], endMagnitude[SLOTS];
  FLIGHT_LOCALS(d);
  auto load = [&](int u, V& zx, V& zy, V& cx, V& cy, M& alive) {
    loadOrbit(d, L, u, zx, zy, cx, cy);
    hn::Store(hn::Load(d, L.n + u * N), d, base + u * N);
    hn::Store(hn::Set(d, -1.0), d, endCount + u * N);
    alive = hn::Eq(hn::Load(d, L.active + u * N), one);
  };
  WITH_EACH_VECTOR(load);
  // No lane can reach its limit in the first `free` steps, so those skip
  // the limit test.
  double highest = 0;
  for (size_t s = 0; s < IN_FLIGHT * N; ++s) {
    if (L.active[s] != 0 && L.n[s] > highest) highest = L.n[s];
  }
  const double room = static_cast<double>(job.limit) - 1 - highest;
  const int free = room < steps ? (room > 0 ? static_cast<int>(room) : 0) : steps;

  for (int k = 0; k < steps; ++k) {
    // The test comes before the step, on the value in hand.
    const bool checkLimit = k >= free;
    const V last = hn::Set(d, static_cast<double>(job.limit) - 1 - k);
    M any = none;
    auto test = [&](int u, V& zx, V& zy, V&, V&, M& alive) {
      // Emptied and idle lanes hold 0 and never escape: no mask needed.
      any = hn::Or(any, hn::Gt(magnitude(zx, zy), four));
      if (checkLimit) any = hn::Or(any, hn::And(alive, hn::Eq(hn::Load(d, base + u * N), last)));
    };
    WITH_EACH_VECTOR(test);
    if (HWY_UNLIKELY(!hn::AllFalse(d, any))) {
      const V count = hn::Set(d, static_cast<double>(k));
      auto record = [&](int u, V& zx, V& zy, V& cx, V& cy, M& alive) {
        const V m = magnitude(zx, zy);
        const M escaped = hn::Gt(m, four);
        const V b = hn::Load(d, base + u * N);
        const M atLimit = hn::AndNot(escaped, hn::And(alive, hn::Eq(b, last)));
        const M ended = hn::Or(escaped, atLimit);
        const V e = hn::IfThenElse(escaped, hn::Add(b, count), never);
        hn::Store(hn::IfThenElse(ended, e, hn::Load(d, endCount + u * N)), d, endCount + u * N);
        hn::Store(hn::IfThenElse(escaped, m, hn::Load(d, endMagnitude + u * N)), d,
                  endMagnitude + u * N);
        alive = hn::AndNot(ended, alive);
        zx = hn::IfThenElseZero(alive, zx);
        zy = hn::IfThenElseZero(alive, zy);
        cx = hn::IfThenElseZero(alive, cx);
        cy = hn::IfThenElseZero(alive, cy);
      };
      WITH_EACH_VECTOR(record);
    }
    auto step = [&](int, V& zx, V& zy, V& cx, V& cy, M&) { iterate<IT>(d, zx, zy, cx, cy); };
    WITH_EACH_VECTOR(step);
  }
  auto store = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) {
    hn::Store(zx, d, L.zx + u * N);
    hn::Store(zy, d, L.zy + u * N);
    hn::Store(cx, d, L.cx + u * N);
    hn::Store(cy, d, L.cy + u * N);
    hn::Store(hn::Add(hn::Load(d, base + u * N), hn::Set(d, steps)), d, L.n + u * N);
  };
  WITH_EACH_VECTOR(store);
  // The pixels that ended, then new pixels (or idleness, at 0) for every
  // empty lane before anything runs unchecked.
  for (size_t s = 0; s < IN_FLIGHT * N; ++s) {
    if (endCount[s] < 0) continue;
    if (endCount[s] == static_cast<double>(NEVER_ESCAPES)) {
      finish(job, L, s, NEVER_ESCAPES, 0.0, job.limit);
    } else {
      const uint32_t count = static_cast<uint32_t>(endCount[s]);
      finish(job, L, s, count, endMagnitude[s], count);
    }
  }
  for (int u = 0; u < IN_FLIGHT; ++u) refillLanes<IT>(d, job, L, u * N);
}

// The lanes of a vector whose z, n steps in, is bit for bit the value
// saved for them; the saved value moves on at doubling step counts. A lane
// just given a pixel holds its saved value itself, so callers that may see
// one check that the value was saved at an earlier step.
HWY_INLINE M cycled(D d, Lanes& L, size_t base, V x, V y, V n) {
  const hn::RebindToSigned<D> di;
  const V sx = hn::Load(d, L.savedX + base), sy = hn::Load(d, L.savedY + base);
  const auto sameX = hn::Eq(hn::BitCast(di, x), hn::BitCast(di, sx));
  const auto sameY = hn::Eq(hn::BitCast(di, y), hn::BitCast(di, sy));
  const V saveAt = hn::Load(d, L.saveAt + base);
  const M save = hn::Ge(n, saveAt);
  if (HWY_UNLIKELY(!hn::AllFalse(d, save))) {
    hn::Store(hn::IfThenElse(save, n, hn::Load(d, L.savedN + base)), d, L.savedN + base);
    hn::Store(hn::IfThenElse(save, x, sx), d, L.savedX + base);
    hn::Store(hn::IfThenElse(save, y, sy), d, L.savedY + base);
    hn::Store(hn::IfThenElse(save, hn::Add(n, n), saveAt), d, L.saveAt + base);
  }
  return hn::RebindMask(d, hn::And(sameX, sameY));
}

// Writes down the lanes of `interior` (bits of the vector at `base`) as
// never escaping, and gives their lanes the next pixels.
template <Iteration IT>
HWY_NOINLINE void settleInterior(D d, Job& job, Lanes& L, size_t base, uint64_t bits) {
  for (size_t i = 0; i < hn::Lanes(d); ++i) {
    if (bits >> i & 1) {
      finish(job, L, base + i, NEVER_ESCAPES, 0.0, static_cast<uint64_t>(L.n[base + i]));
      refill<IT>(d, job, L, base + i);
    }
  }
}

// After checked steps: lanes at their limit are interior, and so are lanes
// that cycle. Finished lanes take new pixels.
template <Iteration IT>
HWY_NOINLINE void checkCycles(D d, Job& job, Lanes& L, bool detectCycles) {
  const size_t N = hn::Lanes(d);
  const V one = hn::Set(d, 1.0);
  const V limit = hn::Set(d, static_cast<double>(job.limit));
  for (int u = 0; u < IN_FLIGHT; ++u) {
    const size_t base = u * N;
    const V n = hn::Load(d, L.n + base);
    M interior = hn::Eq(n, limit);
    if (detectCycles) {
      // A lane refilled by the checked steps still holds its saved value.
      const M later = hn::Gt(n, hn::Load(d, L.savedN + base));
      interior = hn::Or(interior, hn::And(later, cycled(d, L, base, hn::Load(d, L.zx + base),
                                                        hn::Load(d, L.zy + base), n)));
    }
    interior = hn::And(interior, hn::Eq(hn::Load(d, L.active + base), one));
    if (HWY_UNLIKELY(!hn::AllFalse(d, interior))) {
      settleInterior<IT>(d, job, L, base, maskBits(d, interior));
    }
  }
}

// The lanes of vector u that ended within the batch just run, or may have
// (`pendingBits`): those whose last value tested dirty and those whose limit
// fell within it. Each ending is found from the values the batch kept
// (hx, hy: the value j * KEPT_EVERY steps in, for every j up to the last).
// A lane ends in the first stretch whose end value is dirty or that holds
// its limit: every stretch before it held no escape, by the argument at the
// top. That one stretch is run again from its first value, for every
// pending lane at once (each from its own stretch, picked with blends, so
// no branch depends on where a lane ended), testing every value as the
// plain loop does. The pixels that ended are written down and their lanes
// emptied.
template <Iteration IT, int STEPS>
HWY_NOINLINE void settleRun(D d, Job& job, Lanes& L, int u, uint64_t pendingBits,
                            const double* hx, const double* hy) {
  const size_t N = hn::Lanes(d);
  const V four = hn::Set(d, 4.0);
  const V never = hn::Set(d, static_cast<double>(NEVER_ESCAPES));
  const M pending = lanesOf(d, pendingBits);
  // The lane state already holds the batch's outcome: n after it, c as ever.
  const V n = hn::Sub(hn::Load(d, L.n + u * N), hn::Set(d, STEPS));
  // Steps before each lane's limit: the value that many steps in is the
  // first the plain loop would not test.
  const V left = hn::Sub(hn::Set(d, static_cast<double>(job.limit)), n);
  // The stretch each lane ends in, and its first value: the first stretch
  // whose kept end value is dirty, or that holds the limit, whichever comes
  // first (the last kept value is a stretch of its own, for a limit there).
  V first = hn::Zero(d), x = first, y = first;
  for (int j = STEPS / KEPT_EVERY; j >= 0; --j) {
    M ends = hn::Lt(left, hn::Set(d, (j + 1) * KEPT_EVERY));
    if (j < STEPS / KEPT_EVERY) {
      const size_t end = (size_t(j + 1) * IN_FLIGHT + u) * N;
      const V endMag = magnitude(hn::Load(d, hx + end), hn::Load(d, hy + end));
      ends = hn::Or(ends, hn::Not(hn::Le(endMag, four)));
    }
    const size_t at = (size_t(j) * IN_FLIGHT + u) * N;
    x = hn::IfThenElse(ends, hn::Load(d, hx + at), x);
    y = hn::IfThenElse(ends, hn::Load(d, hy + at), y);
    first = hn::IfThenElse(ends, hn::Set(d, j * KEPT_EVERY), first);
  }
  const V cx = hn::Load(d, L.cx + u * N), cy = hn::Load(d, L.cy + u * N);
  // From the stretch's first value (clean, or the batch's last), every lane
  // meets its ending within KEPT_EVERY steps.
  V k = first;
  // The other lanes may already hold a new pixel: they count as ended.
  M ended = hn::Not(pending);
  V count = hn::Zero(d), mag = count;
  for (int i = 0; i <= KEPT_EVERY; ++i) {
    const V m = magnitude(x, y);
    const M atLimit = hn::AndNot(ended, hn::Eq(left, k));
    const M escaped = hn::AndNot(hn::Or(ended, atLimit), hn::Gt(m, four));
    count = hn::IfThenElse(escaped, hn::Add(n, k), hn::IfThenElse(atLimit, never, count));
    mag = hn::IfThenElse(escaped, m, mag);
    ended = hn::Or(ended, hn::Or(escaped, atLimit));
    if (i < KEPT_EVERY) {
      iterate<IT>(d, x, y, cx, cy);
      k = hn::Add(k, hn::Set(d, 1.0));
    }
  }
  // Every pending lane has ended now.
  HWY_ALIGN double counts[MAX_LANES], mags[MAX_LANES];
  hn::Store(count, d, counts);
  hn::Store(mag, d, mags);
  for (size_t i = 0; i < N; ++i) {
    if (pendingBits >> i & 1) {
      const uint32_t c = static_cast<uint32_t>(counts[i]);
      finish(job, L, u * N + i, c, mags[i], c == NEVER_ESCAPES ? job.limit : c);
    }
  }
}

// Every vector in flight, STEPS steps with no test, for the vectors whose
// lanes are all eligible (|c|^2 <= FAST_C2); the others are left as they
// were. A batch (STEPS = BATCH) always stands: it keeps its values every
// KEPT_EVERY steps, the lanes that escaped or met their limit within it are
// settled from those (settleRun) and take new pixels, and, with cycle
// detection, so do the lanes found cycling. A longer run stands for a
// vector only where no lane can meet its limit in it and every last value
// tests clean. Returns whether every vector's run stood.
template <Iteration IT, int STEPS>
HWY_NOINLINE bool stepUnchecked(D d, Job& job, Lanes& L, bool detectCycles) {
  constexpr bool KEEPS = STEPS == BATCH;  // whether the run keeps its values
  const size_t N = hn::Lanes(d);
  const V four = hn::Set(d, 4.0);
  const V one = hn::Set(d, 1.0);
  const V steps = hn::Set(d, static_cast<double>(STEPS));
  const V limit = hn::Set(d, static_cast<double>(job.limit));
  bool eligible[IN_FLIGHT];
  bool anyEligible = false;
  for (int u = 0; u < IN_FLIGHT; ++u) {
    const M idle = hn::Ne(hn::Load(d, L.active + u * N), one);
    M ready = hn::Eq(hn::Load(d, L.fast + u * N), one);
    if constexpr (!KEEPS) {
      // A longer run must leave every lane strictly below its limit, as a
      // batch does once its endings are settled, so that the checked steps
      // that may follow find every lane short of it.
      const V n = hn::Load(d, L.n + u * N);
      ready = hn::And(ready, hn::Lt(hn::Add(n, steps), limit));
    }
    eligible[u] = hn::AllTrue(d, hn::Or(idle, ready));
    anyEligible |= eligible[u];
  }
  if (!anyEligible) return false;

  constexpr size_t KEPT = KEEPS ? (STEPS / KEPT_EVERY + 1) * SLOTS : 1;
  HWY_ALIGN double hx[KEPT], hy[KEPT];
  FLIGHT_LOCALS(d);
  auto load = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) { loadOrbit(d, L, u, zx, zy, cx, cy); };
  WITH_EACH_VECTOR(load);
  auto step = [&](int, V& zx, V& zy, V& cx, V& cy, M&) { iterate<IT>(d, zx, zy, cx, cy); };
  if constexpr (KEEPS) {
    for (int j = 0; j < STEPS / KEPT_EVERY; ++j) {
      auto save = [&](int u, V& zx, V& zy, V&, V&, M&) {
        hn::Store(zx, d, hx + (size_t(j) * IN_FLIGHT + u) * N);
        hn::Store(zy, d, hy + (size_t(j) * IN_FLIGHT + u) * N);
      };
      WITH_EACH_VECTOR(save);
      for (int k = 0; k < KEPT_EVERY; ++k) WITH_EACH_VECTOR(step);
    }
  } else {
    for (int k = 0; k < STEPS; ++k) WITH_EACH_VECTOR(step);
  }
  // The new orbits are written down first and the endings settled after,
  // so that no vector is held in a register across those calls.
  bool all = true;
  uint64_t endedBits[IN_FLIGHT] = {}, interiorBits[IN_FLIGHT] = {};
  auto keep = [&](int u, V& zx, V& zy, V&, V&, M&) {
    if (!eligible[u]) {
      all = false;
      return;
    }
    const V n = hn::Load(d, L.n + u * N);
    const V after = hn::Add(n, steps);
    M pending = hn::Not(hn::Le(magnitude(zx, zy), four));
    if constexpr (KEEPS) {
      const M active = hn::Eq(hn::Load(d, L.active + u * N), one);
      pending = hn::Or(pending, hn::And(active, hn::Ge(after, limit)));
      hn::Store(zx, d, hx + (size_t(STEPS / KEPT_EVERY) * IN_FLIGHT + u) * N);
      hn::Store(zy, d, hy + (size_t(STEPS / KEPT_EVERY) * IN_FLIGHT + u) * N);
      endedBits[u] = hn::AllFalse(d, pending) ? 0 : maskBits(d, pending);
      if (detectCycles) {
        const M interior = hn::AndNot(pending, hn::And(active, cycled(d, L, u * N, zx, zy, after)));
        interiorBits[u] = hn::AllFalse(d, interior) ? 0 : maskBits(d, interior);
      }
    } else if (!hn::AllFalse(d, pending)) {
      all = false;
      return;
    }
    hn::Store(zx, d, L.zx + u * N);
    hn::Store(zy, d, L.zy + u * N);
    hn::Store(after, d, L.n + u * N);
  };
  WITH_EACH_VECTOR(keep);
  if constexpr (KEEPS) {
    for (int u = 0; u < IN_FLIGHT; ++u) {
      if (endedBits[u] != 0) {
        settleRun<IT, STEPS>(d, job, L, u, endedBits[u], hx, hy);
        refillLanes<IT>(d, job, L, u * N);
      }
      if (HWY_UNLIKELY(interiorBits[u] != 0)) settleInterior<IT>(d, job, L, u * N, interiorBits[u]);
    }
  }
  return all;
}

// An unchecked run of `steps` (BATCH times a power of two, up to LONGEST_BATCH),
// each length compiled on its own so that its loop is as tight as one of
// fixed length.
template <Iteration IT>
bool stepUnchecked(D d, Job& job, Lanes& L, bool detectCycles, int steps) {
  switch (steps) {
    case BATCH: return stepUnchecked<IT, BATCH>(d, job, L, detectCycles);
    case 2 * BATCH: return stepUnchecked<IT, 2 * BATCH>(d, job, L, false);
    case 4 * BATCH: return stepUnchecked<IT, 4 * BATCH>(d, job, L, false);
    default: return stepUnchecked<IT, LONGEST_BATCH>(d, job, L, false);
  }
}

template <Iteration IT>
void run(Job& job, bool detectCycles) {
  const D d;
  const size_t slots = IN_FLIGHT * hn::Lanes(d);
  Lanes L;
  for (size_t s = 0; s < slots; ++s) refill<IT>(d, job, L, s);
  // Cycles are looked for between batches, so with cycle detection the
  // batches stay short enough to find them soon.
  const int longest = detectCycles ? BATCH : LONGEST_BATCH;
  int batch = BATCH;
  for (;;) {
    // Without cycle detection, runs grow while they stand and start over at
    // BATCH when one does not, so that long orbits pay little for what runs
    // between them. A batch settles its own endings; checked steps run only
    // where a vector holds a lane with large |c|.
    if (stepUnchecked<IT>(d, job, L, detectCycles, batch)) {
      if (batch < longest) batch *= 2;
    } else if (batch > BATCH) {
      batch = BATCH;  // a shorter run may stand where the long one did not
    } else {
      stepChecked<IT>(d, job, L, BATCH);
      checkCycles<IT>(d, job, L, detectCycles);
    }
    if (!job.drained) continue;
    bool live = false;
    for (size_t s = 0; s < slots; ++s) live |= L.active[s] != 0;
    if (!live) return;
  }
}

uint64_t EscapePixels(Iteration iteration, const PixelGrid& grid, uint32_t limit,
                      bool detectCycles, PixelQueue& queue, uint32_t* counts,
                      double* magnitudes) {
  Job job{&grid, &queue, limit, counts, magnitudes, {}, false};
  if (iteration == Iteration::quadratic) {
    run<Iteration::quadratic>(job, detectCycles);
  } else {
    run<Iteration::cubic>(job, detectCycles);
  }
  return job.stepsTaken;
}

// The ceiling the kernel is measured against: the step alone, as the
// unchecked batches run it (the same operations, IN_FLIGHT vectors, BATCH
// steps at a time), with no tests, no counts and no pixels. The orbits stay
// bounded and normal (c near -0.3 + 0.1i), so no step is slowed by
// infinities or denormals.
template <Iteration IT>
HWY_NOINLINE double bareLoop(D d, uint64_t batches) {
  FLIGHT_LOCALS(d);
  auto start = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) {
    cx = hn::Add(hn::Set(d, -0.3 + 0.01 * u), hn::Mul(hn::Iota(d, 0), hn::Set(d, 0.001)));
    cy = hn::Set(d, 0.1 + 0.01 * u);
    zx = cx;
    zy = cy;
  };
  WITH_EACH_VECTOR(start);
  auto step = [&](int, V& zx, V& zy, V& cx, V& cy, M&) { iterate<IT>(d, zx, zy, cx, cy); };
  for (uint64_t b = 0; b < batches; ++b) {
    for (int k = 0; k < BATCH; ++k) WITH_EACH_VECTOR(step);
  }
  double sum = 0;
  auto add = [&](int, V& zx, V& zy, V&, V&, M&) { sum += hn::GetLane(zx) + hn::GetLane(zy); };
  WITH_EACH_VECTOR(add);
  return sum;
}

uint64_t BareSteps(Iteration iteration, uint64_t batches, double* checksum) {
  const D d;
  *checksum = iteration == Iteration::quadratic ? bareLoop<Iteration::quadratic>(d, batches)
                                                : bareLoop<Iteration::cubic>(d, batches);
  return batches * BATCH * IN_FLIGHT * hn::Lanes(d);
}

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

void SmoothGreyLevels(const uint32_t* counts, const double* magnitudes, size_t n,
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

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace quendrik
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quendrik {
HWY_EXPORT(EscapePixels);
HWY_EXPORT(BareSteps);
HWY_EXPORT(SmoothGreyLevels);
HWY_EXPORT(TargetName);
}  // namespace quendrik

// The names unqualified, as Highway's dispatch wants them: with a single
// target it calls that target's namespace by name.
using namespace quendrik;

uint64_t escapePixels(Iteration iteration, const PixelGrid& grid, uint32_t limit,
                      bool detectCycles, PixelQueue& queue, uint32_t* counts,
                      double* magnitudes) {
  return HWY_DYNAMIC_DISPATCH(EscapePixels)(iteration, grid, limit, detectCycles, queue, counts,
                                            magnitudes);
}

uint64_t escapeRows(Iteration iteration, const PixelGrid& grid, uint32_t firstRow,
                    uint32_t rows, uint32_t limit, bool detectCycles,
                    uint32_t* counts, double* magnitudes) {
  PixelQueue queue;
  queue.first = uint64_t(firstRow) * grid.width;
  queue.end = queue.first + uint64_t(rows) * grid.width;
  queue.next.store(queue.first, std::memory_order_relaxed);
  return escapePixels(iteration, grid, limit, detectCycles, queue, counts, magnitudes);
}

uint64_t bareSteps(Iteration iteration, uint64_t batches, double* checksum) {
  return HWY_DYNAMIC_DISPATCH(BareSteps)(iteration, batches, checksum);
}

void smoothGreyLevels(const uint32_t* counts, const double* magnitudes, size_t n,
                      uint8_t* levels) {
  HWY_DYNAMIC_DISPATCH(SmoothGreyLevels)(counts, magnitudes, n, levels);
}

const char* simdTargetName() { return HWY_DYNAMIC_DISPATCH(TargetName)(); }
#endif
