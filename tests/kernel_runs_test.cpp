// The kernel's unchecked steps against the plain loop, pixel by pixel, on
// every SIMD target: without cycle detection the runs grow from a batch to
// the longest run while they stand and start over when one does not, so
// escapes may fall anywhere inside a long run, the limit may fall anywhere
// between the runs' ends, and lanes just outside the |c|^2 bound may never
// run unchecked. A batch settles the escapes and limits within it from the
// values it kept every stretch, so escapes and limits are also checked at
// every step of a batch, between and on the kept values. The limits are
// worked out from the kernel's own shape (KERNEL), so that they stay on its
// boundaries.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "on_target.h"
#include "reference.h"
#include "render/render.h"

namespace {

struct RunView {
  const char* name;
  double xMin, xMax, yMin, yMax;
};

const RunView RUN_VIEWS[] = {
    // Orbits that wander for thousands of steps before they escape.
    {"slow escapes by the cusp", 0.2500, 0.2510, 0.0, 0.0005},
    // |c|^2 from 3.57 to 3.61: interior points on the axis and escapes
    // beside it, on both sides of the bound for unchecked runs.
    {"|c|^2 across 3.6 by the axis", -1.90, -1.89, -1e-6, 1e-6},
    // Every point interior: runs of every length meet the limit.
    {"all interior", -0.6, 0.2, -0.3, 0.3},
    // Escapes at every count.
    {"boundary", -0.748, -0.742, 0.099, 0.1035},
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

constexpr uint32_t WIDTH = 37;  // not a multiple of any vector width
constexpr uint32_t HEIGHT = 5;

using Counts = std::pair<std::vector<uint32_t>, std::vector<double>>;

// The plain loop over the view, worked out once per view and limit.
const Counts& plainLoop(const RunView& v, uint32_t limit) {
  static std::map<std::pair<const RunView*, uint32_t>, Counts> cache;
  Counts& c = cache[{&v, limit}];
  if (!c.first.empty()) return c;
  PixelGrid g = gridFor(v.xMin, v.xMax, v.yMin, v.yMax, WIDTH, HEIGHT);
  for (uint32_t i = 0; i < HEIGHT; ++i) {
    for (uint32_t j = 0; j < WIDTH; ++j) {
      ReferenceOrbit o = referenceQuadratic(columnX(g, j), rowY(g, i), limit);
      c.first.push_back(o.escaped ? o.count : NEVER_ESCAPES);
      c.second.push_back(o.escaped ? o.magnitude : 0.0);
    }
  }
  return c;
}

// The kernel's counts and |z|^2 for the view at the limit, with and
// without cycle detection, against the plain loop's.
void expectPlainLoops(const RunView& v, uint32_t limit) {
  const Counts& want = plainLoop(v, limit);
  PixelGrid g = gridFor(v.xMin, v.xMax, v.yMin, v.yMax, WIDTH, HEIGHT);
  for (bool detectCycles : {false, true}) {
    std::vector<uint32_t> counts(WIDTH * HEIGHT, 7);
    std::vector<double> magnitudes(WIDTH * HEIGHT, -1.0);
    escapeRows(Iteration::quadratic, g, 0, HEIGHT, limit, detectCycles, counts.data(),
               magnitudes.data());
    std::string where = std::string(v.name) + ", limit " + std::to_string(limit) +
                        (detectCycles ? ", cycle detection" : ", no cycle detection");
    EXPECT_EQ(firstDifference(counts.data(), want.first.data(), WIDTH, HEIGHT), "")
        << where << ": counts";
    for (size_t p = 0; p < counts.size(); ++p) {
      if (want.first[p] == NEVER_ESCAPES) continue;
      ASSERT_EQ(magnitudes[p], want.second[p])
          << where << ": |z|^2 at x " << p % WIDTH << ", y " << p / WIDTH;
    }
  }
}

class KernelRunsOnTarget : public OnTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(KernelRunsOnTarget);

TEST_P(KernelRunsOnTarget, EveryPixelIsThePlainLoopsWithAndWithoutCycleDetection) {
  for (const RunView& v : RUN_VIEWS) {
    for (uint32_t limit : runLimits()) expectPlainLoops(v, limit);
  }
}

// Every limit over a whole batch from 1000 on, so that the limit meets the
// lanes at every step of a batch, on and between the values it keeps: in a
// view where all of them reach it, and in one where escapes fall just
// before and after it.
TEST_P(KernelRunsOnTarget, LimitsAndEscapesAtEveryStepOfABatch) {
  for (uint32_t limit = 1000; limit <= 1000 + uint32_t(KERNEL.batch) + 1; ++limit) {
    expectPlainLoops(RUN_VIEWS[2], limit);
    expectPlainLoops(RUN_VIEWS[3], limit);
  }
}

}  // namespace
