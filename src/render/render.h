// Rendering, as pure functions over plain data: escape-time kernels,
// colourings, pixel packing, whole pictures into a pixel buffer, and the
// render threads. Nothing here knows of SDL, the view or the program's
// globals; the application draws its pictures through these
// (src/app/pictures.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "view/grid.h"

inline constexpr uint8_t INTERIOR_GREY = 123;
inline constexpr double DEGREE = 0.017453292519943295;  // pi / 180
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

struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

Rgb smoothGreyColour(uint32_t count, double magnitude);
// smoothGreyColour's level (red = green = blue) for each of n pixels, on
// SIMD vectors; always exactly the same.
void smoothGreyLevels(const uint32_t* counts, const double* magnitudes, size_t n,
                      uint8_t* levels);
Rgb threeSineColour(uint32_t count);
Rgb cubicColour(uint32_t count);
Rgb colorTableColour(uint32_t index);

// What SDL_MapRGB does for a 32-bit true-colour format, as plain data so the
// render threads can pack pixels without calling into SDL (the application
// reads it off its image's format).
struct PixelPacking {
  uint8_t rShift, gShift, bShift;
  uint8_t rLoss, gLoss, bLoss;
  uint32_t alpha;
};

inline uint32_t packPixel(const PixelPacking& p, Rgb c) {
  return (uint32_t(c.r >> p.rLoss) << p.rShift) |
         (uint32_t(c.g >> p.gLoss) << p.gShift) |
         (uint32_t(c.b >> p.bLoss) << p.bShift) | p.alpha;
}

enum class Colouring { smoothGrey, threeSine, cubicTable };

// Makes, once, the memory and threads that pictures of width x height are
// drawn with, so that drawing them allocates nothing; false when the
// memory cannot be had.
bool reserveRenderMemory(uint32_t width, uint32_t height);

// A whole escape-time picture into 32-bit pixels, rows `pitch` bytes apart,
// computed on every core. False, with nothing drawn, only for a picture
// larger than any before it when the memory for it cannot be had.
bool renderEscapePicture(Iteration iteration, Colouring colouring,
                         const PixelGrid& grid, uint32_t limit,
                         bool detectCycles, const PixelPacking& packing,
                         uint8_t* pixels, uint32_t pitch);

// Rows firstRow to firstRow + rows - 1 of the same picture, row firstRow at
// `pixels`: a band of a picture too large to hold whole. counts and
// magnitudes are the caller's room for rows * grid.width of each.
void renderEscapeRows(Iteration iteration, Colouring colouring, const PixelGrid& grid,
                      uint32_t firstRow, uint32_t rows, uint32_t limit, bool detectCycles,
                      const PixelPacking& packing, uint32_t* counts, double* magnitudes,
                      uint8_t* pixels, uint32_t pitch);

// The colour-table picture into 32-bit pixels, on every core.
void renderColorTablePicture(uint32_t width, uint32_t height,
                             const PixelPacking& packing, uint8_t* pixels,
                             uint32_t pitch);

// Runs task(index) for every index below count on the render threads and
// the caller's own; returns when all have run.
void parallelFor(uint32_t count, void (*task)(uint32_t index, void* context),
                 void* context);
// The threads that work on a picture, the caller's own included, started
// unless they run: one per hardware thread, or fewer where the system would
// not make more.
uint32_t renderThreadCount();
// Stops and joins the render threads (they restart on the next use).
void stopRenderThreads();
