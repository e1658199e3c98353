// The ceiling the benchmarks measure the kernel against: the bare step loop
// (kernel.h's bareSteps, no tests and no pixels) on every render thread, as
// lane-steps per millisecond. quendrik-bench gives each picture's rate as a
// share of it; quendrik-web-bench gives it for the browser and this machine
// alike, so that their ratio shows how far apart the two could ever be.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "render/render.h"

struct BareJob {
  Iteration iteration;
  uint64_t batches;
  std::atomic<uint64_t> steps{0};
  std::atomic<uint64_t> sink{0};
};

inline void bareTask(uint32_t, void* context) {
  BareJob& job = *static_cast<BareJob*>(context);
  double checksum = 0;
  job.steps += bareSteps(job.iteration, job.batches, &checksum);
  job.sink += checksum != 0;
}

// Lane-steps per millisecond in one run of `batches` batches per thread.
inline double ceilingPerMs(Iteration iteration, uint64_t batches) {
  BareJob job{iteration, batches};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  parallelFor(renderThreadCount(), bareTask, &job);
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(job.steps) / took.count();
}
