// The kernel's paths against the plain loop, pixel by pixel, on every SIMD
// target, at limits worked out from the kernel's own shape (KERNEL), so
// that they stay on its boundaries. A pixel runs its first steps in
// lockstep with its neighbours, then in a lane of its own: unchecked
// batches (which settle the escapes and limits within them from the values
// kept every stretch) where |c|^2 <= KERNEL.fastC2, checked steps beyond
// it, and, without cycle detection, longer runs that grow from a batch to
// the longest run while they stand and start over when one does not. The
// views put escapes and limits on every step of those, on both sides of
// the |c|^2 bound, for both iterations, where one operation rounded in
// another order changes some pixel.

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "on_target.h"
#include "reference.h"
#include "render/kernel.h"

namespace {

// The pixels of one picture the kernel runs: the iteration and its grid.
struct RunCase {
  const char* name;
  Iteration iteration;
  PixelGrid grid;
};

constexpr uint32_t WIDTH = 37;  // not a multiple of any vector width
constexpr uint32_t HEIGHT = 5;

RunCase viewCase(const char* name, Iteration it, double xMin, double xMax, double yMin,
                 double yMax) {
  return {name, it, gridFor(xMin, xMax, yMin, yMax, WIDTH, HEIGHT)};
}

const RunCase RUN_VIEWS[] = {
    // Orbits that wander for thousands of steps before they escape.
    viewCase("slow escapes by the cusp", Iteration::quadratic, 0.2500, 0.2510, 0.0, 0.0005),
    // |c|^2 from 3.57 to 3.61, 0.25e-6 and 0.75e-6 off the axis: escapes
    // within 28 steps, on both sides of the bound for unchecked runs.
    viewCase("|c|^2 across 3.6 beside the axis", Iteration::quadratic, -1.90, -1.89, -1e-6,
             1e-6),
    // Every point interior: runs of every length meet the limit.
    viewCase("all interior", Iteration::quadratic, -0.6, 0.2, -0.3, 0.3),
    // Escapes at every count.
    viewCase("boundary", Iteration::quadratic, -0.748, -0.742, 0.099, 0.1035),
};

// On and around the ends of the runs that follow the lockstep (a batch,
// then runs doubling up to the longest, which then repeats), past the
// limits at which lockstep runs to the end; and between them.
std::vector<uint32_t> runLimits() {
  std::vector<uint32_t> limits = {KERNEL.lockstepWhole + 1, 300, 513, 1000, 1024, 1025, 2049, 3001};
  uint32_t end = uint32_t(KERNEL.lockstepMax);
  uint32_t run = uint32_t(KERNEL.batch);
  for (int runs = 0; runs < 5; ++runs) {
    end += run;
    if (end > KERNEL.lockstepWhole) limits.insert(limits.end(), {end, end + 1});
    if (run < uint32_t(KERNEL.longestRun)) run *= 2;
  }
  return limits;
}

using Counts = std::pair<std::vector<uint32_t>, std::vector<double>>;

// The plain loop over the case's pixels, worked out once per case and limit.
const Counts& plainLoop(const RunCase& r, uint32_t limit) {
  static std::map<std::pair<const RunCase*, uint32_t>, Counts> cache;
  Counts& c = cache[{&r, limit}];
  if (!c.first.empty()) return c;
  const PixelGrid& g = r.grid;
  for (uint32_t i = 0; i < g.height; ++i) {
    for (uint32_t j = 0; j < g.width; ++j) {
      ReferenceOrbit o = r.iteration == Iteration::quadratic
                             ? referenceQuadratic(columnX(g, j), rowY(g, i), limit)
                             : referenceCubic(columnX(g, j), rowY(g, i), limit);
      c.first.push_back(o.escaped ? o.count : NEVER_ESCAPES);
      c.second.push_back(o.escaped ? o.magnitude : 0.0);
    }
  }
  return c;
}

// The kernel's counts and |z|^2 for the case at the limit, against the
// plain loop's; false, with the first differing pixel reported, where
// they differ.
bool matchesPlainLoop(const RunCase& r, uint32_t limit, bool detectCycles) {
  const Counts& want = plainLoop(r, limit);
  const PixelGrid& g = r.grid;
  std::vector<uint32_t> counts(g.width * g.height, 7);
  std::vector<double> magnitudes(g.width * g.height, -1.0);
  escapeRows(r.iteration, g, 0, g.height, limit, detectCycles, counts.data(), magnitudes.data());
  std::string where = std::string(r.name) + ", limit " + std::to_string(limit) +
                      (detectCycles ? ", cycle detection" : ", no cycle detection");
  std::string difference = firstDifference(counts.data(), want.first.data(), g.width, g.height);
  if (!difference.empty()) {
    ADD_FAILURE() << where << ": counts: " << difference;
    return false;
  }
  for (size_t p = 0; p < counts.size(); ++p) {
    if (want.first[p] == NEVER_ESCAPES || magnitudes[p] == want.second[p]) continue;
    ADD_FAILURE() << where << ": |z|^2 at x " << p % g.width << ", y " << p / g.width << ": got "
                  << magnitudes[p] << ", want " << want.second[p];
    return false;
  }
  return true;
}

void expectPlainLoops(const RunCase& r, uint32_t limit) {
  for (bool detectCycles : {true, false}) matchesPlainLoop(r, limit, detectCycles);
}

class KernelRunsOnTarget : public OnTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(KernelRunsOnTarget);

TEST_P(KernelRunsOnTarget, EveryPixelIsThePlainLoopsWithAndWithoutCycleDetection) {
  for (const RunCase& r : RUN_VIEWS) {
    for (uint32_t limit : runLimits()) expectPlainLoops(r, limit);
  }
}

// A lane with |c|^2 beyond KERNEL.fastC2 that runs to the limit beside
// lanes that may run unchecked: column 0 is -1.95 and, a row at a time,
// 10^-12 further off the axis (row 0, on the axis, never escapes; the
// others escape within some fifty steps); column 1 sits by the cusp at
// 0.25 + 1.2e-6, whose points escape nearly 3000 steps in. So while the
// one lane at -1.95 steps checked, the vectors beside it run unchecked
// batches, each followed by checked steps for all, and their lanes meet
// the limit within a batch, on its last value too.
const RunCase SLOW_LANE_BESIDE_FAST_ONES = {
    "a lane beyond the bound beside lanes by the cusp", Iteration::quadratic,
    PixelGrid{-1.95, 2.2000012, 0.0, -1e-12, 2, 40}};

// Every limit over a whole batch from 1000 on, so that the limit meets the
// lanes at every step of a batch, on and between the values it keeps: in a
// view where all of them reach it, in one where escapes fall just before
// and after it, and in one where a lane beyond the |c|^2 bound runs beside
// them.
TEST_P(KernelRunsOnTarget, LimitsAndEscapesAtEveryStepOfABatch) {
  const RunCase* views[] = {&RUN_VIEWS[2], &RUN_VIEWS[3], &SLOW_LANE_BESIDE_FAST_ONES};
  for (uint32_t limit = 1000; limit <= 1000 + uint32_t(KERNEL.batch) + 1; ++limit) {
    for (const RunCase* r : views) expectPlainLoops(*r, limit);
  }
}

// ---- The kernel's boundaries --------------------------------------------------

// The limits on the kernel's boundaries. In lockstep: at and just past the
// end of the first steps and of lockstep, and the last limit at which
// lockstep runs to the end. After it: in the views beside -2 below nothing
// escapes within lockstep, so every lane leaves it after lockstepMax steps
// and then steps a batch at a time (unchecked or checked), and the first
// such batch past lockstepWhole takes the limit on its first, second and
// last step, on the last and first step of a stretch, and in its middle.
std::vector<uint32_t> lockstepLimits() {
  const uint32_t first = uint32_t(KERNEL.firstSteps), most = uint32_t(KERNEL.lockstepMax);
  return {first, first + 1, most, most + 1, KERNEL.lockstepWhole};
}

uint32_t firstLaneBatch() {
  const uint32_t batch = uint32_t(KERNEL.batch);
  const uint32_t past = KERNEL.lockstepWhole - uint32_t(KERNEL.lockstepMax);
  return uint32_t(KERNEL.lockstepMax) + (past / batch + 1) * batch;
}

std::vector<uint32_t> batchLimits() {
  const uint32_t b = firstLaneBatch(), batch = uint32_t(KERNEL.batch);
  const uint32_t stretch = uint32_t(KERNEL.stretch);
  return {b, b + 1, b + 2, b + stretch, b + stretch + 1, b + batch / 2, b + batch - 1};
}

// Beside the axis by -2, 2^-k off it, an orbit's distance from the axis
// grows about twofold at every step, so the points escape a little more
// than k steps in, at counts spread by their place along the axis; k is
// chosen so that they escape before, on and after the batch limits above.
// Rows at 8, 7, ..., 1 times 2^-k; columns on one side of the |c|^2 bound
// for unchecked lanes, from -sqrt(fastC2) three hundredths towards -2 or
// towards 0: just outside it (checked lanes) or just inside it (unchecked
// lanes). Some columns fall in or near the real axis's small windows of
// periodic orbits: their points escape hundreds of steps later, or never
// (their cycles are found, or they run to their limit).
PixelGrid besideMinusTwo(bool checked) {
  const double bound = std::sqrt(KERNEL.fastC2), width = 0.03;
  const double offset = std::ldexp(1.0, -int(firstLaneBatch() * 7 / 8));
  const double stepX = width / WIDTH;
  const double x0 = checked ? -bound - width + stepX / 2 : -bound + stepX / 2;
  return PixelGrid{x0, stepX, 8 * offset, offset, WIDTH, 8};
}

// c = -2, which never escapes (|z|^2 is 4 at every step, never above it),
// and above it, one pixel to a row, the points 2^-k, 2 * 2^-k, ...,
// 63 * 2^-k off the axis, which escape together about k / 2 steps in (the
// orbit of -2 sits at 2, where the map's derivative is 4): after the first
// steps and lockstep, and before cycle detection has found -2 repeat.
PixelGrid aboveMinusTwo() {
  const double offset = std::ldexp(1.0, -2 * (KERNEL.lockstepMax + KERNEL.batch));
  return PixelGrid{-2.0, 1.0, 0.0, -offset, 1, 64};
}

const RunCase BOUNDARY_CASES[] = {
    {"checked lanes beside -2", Iteration::quadratic, besideMinusTwo(true)},
    {"unchecked lanes beside -2", Iteration::quadratic, besideMinusTwo(false)},
    // Where the cubic variant's orbits run chaotic for thousands of steps,
    // so that one rounding changes a count.
    viewCase("cubic boundary", Iteration::cubic, -0.5831270177009069, -0.5811270177009069,
             0.1862588093645009, 0.1882588093645009),
    viewCase("cubic boundary 2", Iteration::cubic, -0.7918096955899768, -0.7898096955899768,
             0.2008841133579484, 0.2028841133579484),
    {"-2 among escapes", Iteration::quadratic, aboveMinusTwo()},
};

// Every case at every boundary limit and at a limit past its slowest
// escapes, cycle detection first: the first difference ends the test, as
// a fault in the kernel may leave a lane running past its limit, and
// without cycle detection, on an interior point, forever.
TEST_P(KernelRunsOnTarget, EveryPathMeetsEscapesAndLimits) {
  std::vector<uint32_t> limits = lockstepLimits();
  for (uint32_t limit : batchLimits()) limits.push_back(limit);
  limits.push_back(3 * firstLaneBatch());
  limits.push_back(10 * firstLaneBatch());
  for (bool detectCycles : {true, false}) {
    for (const RunCase& r : BOUNDARY_CASES) {
      for (uint32_t limit : limits) {
        if (!matchesPlainLoop(r, limit, detectCycles)) return;
      }
    }
  }
}

}  // namespace
