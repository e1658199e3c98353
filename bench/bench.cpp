// quendrik-bench: the fast renderers against the plain scalar loops, side by
// side in one run, on the views that matter; every fast picture is checked
// to be identical to the scalar one. Each rate is also given as a share of
// this machine's ceiling, measured in the same run on the same SIMD target
// and threads: the bare step loop of the kernel, with no tests and no
// pixels, as fast as the CPU runs it.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "config.h"
#include "reference.h"
#include "render/surface.h"

namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  Iteration iteration;
  bool smooth;
  ViewBounds bounds;
  uint32_t limit;
  bool detectCycles;
};

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Steps {
  double plain;  // the plain loop's, over the whole picture
  double taken;  // the kernel's: a cycle's points only up to where it was seen
};

Steps stepsOf(const Case& c, const PixelGrid& g) {
  std::vector<uint32_t> counts(size_t(g.width) * g.height);
  std::vector<double> magnitudes(counts.size());
  double taken = static_cast<double>(escapeRows(c.iteration, g, 0, g.height, c.limit,
                                                c.detectCycles, counts.data(), magnitudes.data()));
  double plain = 0;
  for (uint32_t n : counts) plain += n == NEVER_ESCAPES ? c.limit : n;
  return Steps{plain, taken};
}

struct BareJob {
  Iteration iteration;
  uint64_t batches;
  std::atomic<uint64_t> steps{0};
  std::atomic<uint64_t> sink{0};
};

void bareTask(uint32_t, void* context) {
  BareJob& job = *static_cast<BareJob*>(context);
  double checksum = 0;
  job.steps += bareSteps(job.iteration, job.batches, &checksum);
  job.sink += checksum != 0;
}

// The ceiling: lane-steps per millisecond of the bare step loop on every
// render thread, in one run of `batches` batches per thread.
double ceilingPerMs(Iteration iteration, uint64_t batches) {
  BareJob job{iteration, batches};
  Clock::time_point start = Clock::now();
  parallelFor(renderThreadCount(), bareTask, &job);
  return static_cast<double>(job.steps) / millisecondsSince(start);
}

bool runCase(const Case& c) {
  SurfacePtr plain(makeImage(), SDL_FreeSurface), fast(makeImage(), SDL_FreeSurface);
  const ViewBounds& b = c.bounds;
  PixelGrid grid = gridFor(b.xMin, b.xMax, b.yMin, b.yMax, WINDOW_WIDTH, WINDOW_HEIGHT);
  Colouring colouring = c.iteration == Iteration::cubic ? Colouring::cubicTable
                        : c.smooth                      ? Colouring::smoothGrey
                                                        : Colouring::threeSine;
  auto renderFast = [&] {
    renderEscapePicture(c.iteration, colouring, grid, c.limit, c.detectCycles,
                        packingOf(fast->format), static_cast<uint8_t*>(fast->pixels),
                        fast->pitch);
  };
  Clock::time_point warm = Clock::now();
  renderFast();  // warm: threads started, tables built
  const double warmMs = millisecondsSince(warm);
  // The ceiling is measured between the renders, in runs about as long as
  // a render, so that both meet the machine in the same state and a
  // shared machine disturbs both alike; the best of each counts.
  const uint64_t trial = 20000;
  Clock::time_point trialStart = Clock::now();
  ceilingPerMs(c.iteration, trial);
  const double trialMs = millisecondsSince(trialStart);
  const uint64_t batches =
      std::max<uint64_t>(trial, static_cast<uint64_t>(trial * warmMs / trialMs));
  double fastMs = 1e300;
  double ceiling = 0;
  for (int run = 0; run < 11; ++run) {
    double bare = ceilingPerMs(c.iteration, batches);
    if (bare > ceiling) ceiling = bare;
    Clock::time_point start = Clock::now();
    renderFast();
    double ms = millisecondsSince(start);
    if (ms < fastMs) fastMs = ms;
  }

  Clock::time_point start = Clock::now();
  if (c.iteration == Iteration::quadratic) {
    referenceMandelbrot(plain.get(), b, c.limit, c.smooth);
  } else {
    referenceCubicVariant(plain.get(), b, c.limit);
  }
  double plainMs = millisecondsSince(start);

  std::string difference = firstDifference(fast.get(), plain.get());
  Steps steps = stepsOf(c, grid);
  double rate = steps.plain / fastMs;
  printf("%-44s %10.1f %10.2f %9.1fx %9.2f %9.2f %8.0f%%  %s\n", c.name, plainMs, fastMs,
         plainMs / fastMs, rate / 1e6, ceiling / 1e6, 100 * rate / ceiling,
         difference.empty() ? "identical" : difference.c_str());
  if (c.detectCycles && steps.taken < steps.plain) {
    printf("%-44s %10s %10s %10s %9.2f %9s %8.0f%%  (%.1f%% of the plain loop's steps taken)\n",
           "  ...counting only the steps taken", "", "", "", steps.taken / fastMs / 1e6, "",
           100 * steps.taken / fastMs / ceiling, 100 * steps.taken / steps.plain);
  }
  fflush(stdout);
  return difference.empty();
}

}  // namespace

int main() {
  const ViewBounds start = START;
  const ViewBounds interior{-0.6, 0.2, -0.3, 0.3};
  const ViewBounds boundary{-0.748, -0.742, 0.099, 0.1035};
  const Case cases[] = {
      {"start view, 200, smooth (start-up picture)", Iteration::quadratic, true, start, 200, true},
      {"start view, 1000", Iteration::quadratic, true, start, 1000, true},
      {"start view, 10000", Iteration::quadratic, true, start, 10000, true},
      {"all-interior view, 10000", Iteration::quadratic, true, interior, 10000, true},
      {"boundary-heavy view, 10000", Iteration::quadratic, true, boundary, 10000, true},
      {"cubic variant, start view, 10000", Iteration::cubic, false, start, 10000, true},
      {"all-interior view, 10000, no cycle detection", Iteration::quadratic, true, interior,
       10000, false},
  };
  printf("SIMD target: %s, render threads: %u\n", simdTargetName(), renderThreadCount());
  printf("G/s: the plain loop's steps per second; ceiling: the bare step loop's on the\n"
         "same target and threads, measured between the renders; share: the one of the other\n");
  printf("%-44s %10s %10s %10s %9s %9s %9s\n", "case (800x600)", "scalar ms", "fast ms",
         "speed-up", "fast G/s", "ceiling", "share");
  bool allIdentical = true;
  for (const Case& c : cases) allIdentical &= runCase(c);
  stopRenderThreads();
  if (!allIdentical) {
    printf("FAILED: a fast picture differs from the scalar one\n");
    return 1;
  }
  return 0;
}
