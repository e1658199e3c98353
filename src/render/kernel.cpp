// The escape-time kernels: z -> z^2 + c and the cubic variant, on SIMD
// vectors with the instruction set chosen at run time. This file is their
// dispatch unit: compiled once per target by Highway, it includes the
// kernel's pieces (kernel-inl.h, lockstep-inl.h, lanes-inl.h,
// batches-inl.h) and holds run(), the bare step loop the benchmark measures
// against, and the dispatched entries. The smooth grey levels are a
// dispatch unit of their own (grey.cpp).
//
// The pictures must equal the plain scalar loop bit for bit, so every lane
// does exactly the scalar operations in the scalar order; what is gained
// comes from four things that never change a result:
//
// * Neighbours start together. Most pixels of a picture escape within a few
//   steps, at nearly the same count as their neighbours, so every chunk of
//   pixels first runs in lockstep, a few vectors at a time, with the plain
//   loop's test at every step, until the limit, KERNEL.lockstepMax steps, or most
//   of its pixels have finished (at low limits, all the way to the limit).
//
// * Lanes are refilled. The pixels left over go on one to a lane; when a
//   lane finishes, the next pixel takes its place before the next batch,
//   so the lanes of a vector need not finish together, and the last pixels
//   of a range go through the same code. Several vectors are in flight to
//   hide the latency of each step.
//
// * Long orbits run unchecked, in batches of KERNEL.batch steps, with a test of the
//   last value only. This is sound for lanes with |c|^2 <= 3.6: once the
//   computed |z|^2 exceeds 4 we have |z| > 2(1 - u) exactly, so the next
//   value has |z'| >= |z|^2 - |c| - (rounding, a few u * |z|^2) > 2.09 for
//   the square (and > 6 for the cube), whose computed |z'|^2 again exceeds
//   4; and a component that overflows to inf or NaN stays non-finite, since
//   every new component is a sum with a product of old ones. So an escape
//   anywhere in a batch leaves the last |z|^2 above 4 or NaN, and a batch
//   whose last values all test <= 4 held no escape. The same holds for
//   every stretch of a batch (KERNEL.stretch steps), so a batch keeps its values
//   at the start of every stretch: where a lane is flagged at the end, or
//   meets its limit within the batch, only its first stretch that ends
//   flagged (or holds the limit) is run again from its kept value, testing
//   every value exactly as the plain loop does; the batch stands for the
//   other lanes. Without cycle detection, longer runs of 2, 4 and 8
//   batches keep nothing and stand only where nothing ended in them. Lanes
//   with larger |c| run one step at a time with every test.
//
// * Cycles are detected exactly. Between batches a lane's z is compared bit
//   for bit with a value saved at an earlier step (saved again at doubling
//   step counts, after Brent). The step is a fixed function of z and c, so
//   a repeat means the orbit cycles through values that were all tested and
//   none escaped: the point never escapes, whatever the limit.
//
// Reading order. The entry is EscapePixelsOnTarget (near the end of this
// file), which calls run(). run() fills every lane through refill()
// (lanes-inl.h), then loops on runUnchecked() (batches-inl.h: a batch with
// no tests, runBatch(), which hands the lanes that ended in it to
// settleBatch() and those that cycle to settleInterior(); or a longer run,
// runLonger()) and, where a vector holds a lane with large |c|,
// stepChecked() (tested steps, which write down the pixels that finish)
// and checkCycles(), both in lanes-inl.h. A pixel meets them in this order:
// morePixels() takes a chunk from the queue and runs firstSteps()
// (lockstep-inl.h) on it; what survives waits in Survivors until refill()
// gives it a lane; from there the batches take it to its end (finish(), in
// kernel-inl.h), and its lane takes the next pixel.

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

// The kernel's pieces, in reading order.
#include "render/kernel-inl.h"
#include "render/lockstep-inl.h"
#include "render/lanes-inl.h"
#include "render/batches-inl.h"

HWY_BEFORE_NAMESPACE();
namespace quendrik {
namespace HWY_NAMESPACE {

template <Iteration IT>
void run(Job& job, bool detectCycles) {
  const D d;
  const size_t slots = IN_FLIGHT * hn::Lanes(d);
  Lanes L;
  for (size_t s = 0; s < slots; ++s) refill<IT>(d, job, L, s);
  // Cycles are looked for between batches, so with cycle detection the
  // batches stay short enough to find them soon.
  const int longest = detectCycles ? KERNEL.batch : KERNEL.longestRun;
  int batch = KERNEL.batch;
  for (;;) {
    // Without cycle detection, runs grow while they stand and start over at
    // KERNEL.batch when one does not, so that long orbits pay little for what runs
    // between them. A batch settles its own endings; checked steps run only
    // where a vector holds a lane with large |c|.
    if (runUnchecked<IT>(d, job, L, detectCycles, batch)) {
      if (batch < longest) batch *= 2;
    } else if (batch > KERNEL.batch) {
      batch = KERNEL.batch;  // a shorter run may stand where the long one did not
    } else {
      stepChecked<IT>(d, job, L, KERNEL.batch);
      checkCycles<IT>(d, job, L, detectCycles);
    }
    if (!job.drained) continue;
    bool live = false;
    for (size_t s = 0; s < slots; ++s) live |= L.active[s] != 0;
    if (!live) return;
  }
}

uint64_t EscapePixelsOnTarget(Iteration iteration, const PixelGrid& grid, uint32_t limit,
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
// unchecked batches run it (the same operations, IN_FLIGHT vectors, KERNEL.batch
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
    for (int k = 0; k < KERNEL.batch; ++k) WITH_EACH_VECTOR(step);
  }
  double sum = 0;
  auto add = [&](int, V& zx, V& zy, V&, V&, M&) { sum += hn::GetLane(zx) + hn::GetLane(zy); };
  WITH_EACH_VECTOR(add);
  return sum;
}

uint64_t BareStepsOnTarget(Iteration iteration, uint64_t batches, double* checksum) {
  const D d;
  *checksum = iteration == Iteration::quadratic ? bareLoop<Iteration::quadratic>(d, batches)
                                                : bareLoop<Iteration::cubic>(d, batches);
  return batches * KERNEL.batch * IN_FLIGHT * hn::Lanes(d);
}

const char* TargetNameOnTarget() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace quendrik
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quendrik {
HWY_EXPORT(EscapePixelsOnTarget);
HWY_EXPORT(BareStepsOnTarget);
HWY_EXPORT(TargetNameOnTarget);
}  // namespace quendrik

// The names unqualified, as Highway's dispatch wants them: with a single
// target it calls that target's namespace by name.
using namespace quendrik;

uint64_t escapePixels(Iteration iteration, const PixelGrid& grid, uint32_t limit,
                      bool detectCycles, PixelQueue& queue, uint32_t* counts,
                      double* magnitudes) {
  return HWY_DYNAMIC_DISPATCH(EscapePixelsOnTarget)(iteration, grid, limit, detectCycles, queue,
                                                    counts, magnitudes);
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
  return HWY_DYNAMIC_DISPATCH(BareStepsOnTarget)(iteration, batches, checksum);
}

const char* simdTargetName() { return HWY_DYNAMIC_DISPATCH(TargetNameOnTarget)(); }
#endif
