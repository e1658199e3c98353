// quendrik-web-bench: the viewer's pictures of the benchmark's cases
// (cases.h), each drawn as the viewer draws it and timed, built twice from
// this one file: for this machine, and for the browser (tools/build-web.sh
// bench), where bench/web.mjs runs it in headless chromium and gives each
// time as a ratio to this machine's in the same run. One line a case:
//   case <TAB> name <TAB> best ms <TAB> checksum of the picture's pixels
// so that the two builds' pictures are seen to be the same; and first the
// ceiling of each iteration, the best of a few runs of the bare step loop:
//   ceiling <TAB> quadratic|cubic <TAB> lane-steps per ms
#include <chrono>
#include <initializer_list>
#include <cstdio>
#include <vector>

#include "cases.h"
#include "ceiling.h"
#include "render/render.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// FNV-1a over the pixels.
uint64_t checksumOf(const std::vector<uint32_t>& pixels) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : pixels) {
    for (int i = 0; i < 4; ++i) {
      h ^= (p >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

// Runs that warm up and do not count, at least 3 of them and for at least
// a second: the browser runs a function in quickly made code until it has
// been called often, and compiles its best code meanwhile, on the same
// cores as the runs.
template <typename Run>
void warmUp(Run run) {
  Clock::time_point start = Clock::now();
  for (int n = 0; n < 3 || Clock::now() - start < Ms(1000); ++n) run();
}

}  // namespace

int main() {
  const int RUNS = 7;
  // The viewer's image: red, green, blue, alpha bytes in memory.
  const PixelPacking packing{0, 8, 16, 0, 0, 0, 0xFF000000};
  std::vector<uint32_t> pixels(size_t(WINDOW_WIDTH) * WINDOW_HEIGHT);
  reserveRenderMemory(WINDOW_WIDTH, WINDOW_HEIGHT);
  printf("target\t%s\t%u\n", simdTargetName(), renderThreadCount());
  for (Iteration iteration : {Iteration::quadratic, Iteration::cubic}) {
    // Runs of some 10 ms or more, which the time it takes to wake the
    // browser's workers (up to a few ms) disturbs little.
    warmUp([&] { ceilingPerMs(iteration, 100000); });
    double best = 0;
    for (int run = 0; run < RUNS; ++run) {
      double perMs = ceilingPerMs(iteration, 100000);
      if (perMs > best) best = perMs;
    }
    printf("ceiling\t%s\t%.0f\n", iteration == Iteration::quadratic ? "quadratic" : "cubic", best);
  }
  for (const Case& c : VIEWER_CASES) {
    const ViewBounds& b = c.bounds;
    PixelGrid grid = gridFor(b.xMin, b.xMax, b.yMin, b.yMax, WINDOW_WIDTH, WINDOW_HEIGHT);
    Colouring colouring = c.iteration == Iteration::cubic ? Colouring::cubicTable
                          : c.smooth                      ? Colouring::smoothGrey
                                                          : Colouring::threeSine;
    auto render = [&] {
      renderEscapePicture(c.iteration, colouring, grid, c.limit, c.detectCycles, packing,
                          reinterpret_cast<uint8_t*>(pixels.data()), WINDOW_WIDTH * 4);
    };
    warmUp(render);
    double best = 1e300;
    for (int run = 0; run < RUNS; ++run) {
      Clock::time_point start = Clock::now();
      render();
      double ms = Ms(Clock::now() - start).count();
      if (ms < best) best = ms;
    }
    printf("case\t%s\t%.2f\t%016llx\n", c.name, best,
           static_cast<unsigned long long>(checksumOf(pixels)));
    fflush(stdout);
  }
  printf("done\n");
  return 0;
}
