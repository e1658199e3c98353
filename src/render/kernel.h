// The escape-time kernel's entries: escape counts for rows of a picture or
// for pixels taken from a queue shared by threads, the bare step loop the
// benchmark measures against, the SIMD target chosen at run time, and the
// kernel's shape, which its tests read. Pure functions over plain data.
// The kernel itself: kernel.cpp and the -inl.h pieces it includes.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/grid.h"

// Escape count given to points that never escape within the limit.
inline constexpr uint32_t NEVER_ESCAPES = 0xFFFFFFFFu;

enum class Iteration { quadratic, cubic };

// The kernel's shape: how it divides the work of a picture. Its tests read
// it to put their limits on the kernel's own boundaries. Every pixel runs
// `firstSteps` steps in lockstep with its neighbours (a `chunk` of them
// taken from the queue at once), and on up to `lockstepMax` while most are
// alive, or to the limit at limits up to `lockstepWhole`. After that, one
// pixel to a lane: lanes with |c|^2 <= `fastC2` run unchecked, in batches
// of `batch` steps that keep their values every `stretch` steps (a
// batch's endings are settled from those), and, without cycle detection,
// in longer runs that double up to `longestRun` steps while they stand.
struct KernelShape {
  uint64_t chunk;
  int firstSteps;
  int lockstepMax;
  uint32_t lockstepWhole;
  int batch;
  int stretch;
  int longestRun;
  double fastC2;
};
inline constexpr KernelShape KERNEL{64, 16, 32, 256, 48, 4, 8 * 48, 3.6};

// Escape counts (NEVER_ESCAPES for interior points) and the |z|^2 that
// escaped, for `rows` rows from `firstRow`, row-major into the two arrays.
// Exactly what the plain loop gives; detectCycles only changes how fast.
// Returns the steps of the plain loop that were really needed: all of them,
// but for points found to cycle, which count up to where that was seen.
uint64_t escapeRows(Iteration iteration, const PixelGrid& grid, uint32_t firstRow,
                    uint32_t rows, uint32_t limit, bool detectCycles,
                    uint32_t* counts, double* magnitudes);

// Pixels (row-major indices first..end) handed out in chunks to every
// thread that works on one picture, so that no thread idles while another
// finishes a slow stretch.
struct PixelQueue {
  uint64_t first = 0;
  uint64_t end = 0;
  std::atomic<uint64_t> next{0};
};

// As escapeRows, for the pixels taken from the queue until it is empty;
// the arrays are indexed from queue.first. Safe to run on several threads
// sharing one queue.
uint64_t escapePixels(Iteration iteration, const PixelGrid& grid, uint32_t limit,
                      bool detectCycles, PixelQueue& queue, uint32_t* counts,
                      double* magnitudes);

// The step alone, as fast as this CPU runs it: `batches` unchecked batches
// on the kernel's vectors in flight, no tests and no pixels. Returns the
// lane-steps done; `checksum` keeps the compiler from leaving them out.
uint64_t bareSteps(Iteration iteration, uint64_t batches, double* checksum);

// The SIMD instruction set that escapeRows runs on this CPU.
const char* simdTargetName();
