// quendrik-bench: the fast renderers against the plain scalar loops, side by
// side in one run, on the views that matter; every fast picture is checked
// to be identical to the scalar one.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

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

// Steps the plain loop takes over the whole picture.
double iterationsOf(const Case& c, const PixelGrid& g) {
  std::vector<uint32_t> counts(size_t(g.width) * g.height);
  std::vector<double> magnitudes(counts.size());
  escapeRows(c.iteration, g, 0, g.height, c.limit, true, counts.data(), magnitudes.data());
  double total = 0;
  for (uint32_t n : counts) total += n == NEVER_ESCAPES ? c.limit : n;
  return total;
}

bool runCase(const Case& c) {
  SurfacePtr plain(makeImage(), SDL_FreeSurface), fast(makeImage(), SDL_FreeSurface);
  const ViewBounds& b = c.bounds;
  PixelGrid grid = gridFor(b.xMin, b.xMax, b.yMin, b.yMax, 800, 600);
  Colouring colouring = c.iteration == Iteration::cubic ? Colouring::cubicTable
                        : c.smooth                      ? Colouring::smoothGrey
                                                        : Colouring::threeSine;
  auto renderFast = [&] {
    renderEscapePicture(c.iteration, colouring, grid, c.limit, c.detectCycles,
                        packingOf(fast->format), static_cast<uint8_t*>(fast->pixels),
                        fast->pitch);
  };
  renderFast();  // warm: threads started, tables built
  double fastMs = 1e300;
  for (int run = 0; run < 5; ++run) {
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
  double iterations = iterationsOf(c, grid);
  printf("%-44s %10.1f %10.2f %9.1fx %9.2f %9.2f  %s\n", c.name, plainMs, fastMs,
         plainMs / fastMs, iterations / plainMs / 1e6, iterations / fastMs / 1e6,
         difference.empty() ? "identical" : difference.c_str());
  fflush(stdout);
  return difference.empty();
}

}  // namespace

int main() {
  const ViewBounds start{-2, 1, -1, 1};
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
  printf("%-44s %10s %10s %10s %9s %9s\n", "case (800x600)", "scalar ms", "fast ms", "speed-up",
         "scalar G/s", "fast G/s");
  bool allIdentical = true;
  for (const Case& c : cases) allIdentical &= runCase(c);
  stopRenderThreads();
  if (!allIdentical) {
    printf("FAILED: a fast picture differs from the scalar one\n");
    return 1;
  }
  return 0;
}
