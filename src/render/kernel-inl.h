// What every piece of the escape-time kernel shares: the vector types, the
// kernel's shape under short names, the vectors in flight as named locals,
// the step itself, masks as bits, and the state of the lanes and of the
// pixels on their way to them. The pieces: lockstep-inl.h (the first
// steps), lanes-inl.h (one pixel to a lane, checked steps, cycles),
// batches-inl.h (unchecked batches and runs); kernel.cpp runs them.
// Compiled once per SIMD target (included by the dispatch units under
// Highway's foreach_target), hence the guard that toggles per target.
#if defined(QUENDRIK_RENDER_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUENDRIK_RENDER_KERNEL_INL_H_
#undef QUENDRIK_RENDER_KERNEL_INL_H_
#else
#define QUENDRIK_RENDER_KERNEL_INL_H_
#endif

#include <hwy/highway.h>

#include "render/kernel.h"

HWY_BEFORE_NAMESPACE();
namespace quendrik {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

static_assert(KERNEL.batch % KERNEL.stretch == 0, "a batch is a whole number of stretches");
static_assert(KERNEL.longestRun % KERNEL.batch == 0, "runs are whole batches");

// Independent vectors, to hide the latency of a step: five where the
// target has 32 vector registers (AVX-512, NEON, SVE), four where it has 16
// (SSSE3 to AVX2), six in the browser, whose vectors hold two doubles and
// whose compiled code keeps fewer values in registers than the vectors ask
// (measured by make bench-web: a fifth faster on long orbits than five).
// They are also the vectors that run in lockstep in the first steps. A
// build may try another number, 1 to 8, with -DQUENDRIK_IN_FLIGHT=N.
#if defined(QUENDRIK_IN_FLIGHT)
constexpr int IN_FLIGHT = QUENDRIK_IN_FLIGHT;
#elif HWY_ARCH_WASM
constexpr int IN_FLIGHT = 6;
#elif HWY_ARCH_X86 && HWY_TARGET > HWY_AVX3
constexpr int IN_FLIGHT = 4;
#else
constexpr int IN_FLIGHT = 5;
#endif
static_assert(IN_FLIGHT >= 1 && IN_FLIGHT <= 8, "WITH_EACH_VECTOR names eight vectors");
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
    cx4 = zx0, cy4 = zx0, zx5 = zx0, zy5 = zx0, cx5 = zx0, cy5 = zx0,         \
    zx6 = zx0, zy6 = zx0, cx6 = zx0, cy6 = zx0, zx7 = zx0, zy7 = zx0,         \
    cx7 = zx0, cy7 = zx0;                                                      \
  M alive0 = hn::FirstN(d, 0), alive1 = alive0, alive2 = alive0,             \
    alive3 = alive0, alive4 = alive0, alive5 = alive0, alive6 = alive0,        \
    alive7 = alive0
// Calls f(u, zx, zy, cx, cy, alive) for each vector u in flight, in order.
#define WITH_EACH_VECTOR(f)                                              \
  do {                                                                   \
    f(0, zx0, zy0, cx0, cy0, alive0);                                    \
    if constexpr (IN_FLIGHT > 1) f(1, zx1, zy1, cx1, cy1, alive1);       \
    if constexpr (IN_FLIGHT > 2) f(2, zx2, zy2, cx2, cy2, alive2);       \
    if constexpr (IN_FLIGHT > 3) f(3, zx3, zy3, cx3, cy3, alive3);       \
    if constexpr (IN_FLIGHT > 4) f(4, zx4, zy4, cx4, cy4, alive4);       \
    if constexpr (IN_FLIGHT > 5) f(5, zx5, zy5, cx5, cy5, alive5);       \
    if constexpr (IN_FLIGHT > 6) f(6, zx6, zy6, cx6, cy6, alive6);       \
    if constexpr (IN_FLIGHT > 7) f(7, zx7, zy7, cx7, cy7, alive7);       \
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
  HWY_ALIGN double fast[SLOTS];                   // 1 when |c|^2 <= KERNEL.fastC2
  uint32_t pixel[SLOTS];
};

// Pixels that the first steps left undecided, with their orbits so far:
// z after n steps, the value to be tested next.
struct Survivors {
  HWY_ALIGN double zx[KERNEL.chunk], zy[KERNEL.chunk];
  HWY_ALIGN double cx[KERNEL.chunk], cy[KERNEL.chunk];
  uint32_t pixel[KERNEL.chunk];
  int n[KERNEL.chunk];  // steps taken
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

}  // namespace HWY_NAMESPACE
}  // namespace quendrik
HWY_AFTER_NAMESPACE();

#endif
