// Whole pictures into a pixel buffer: escape counts on every core, then
// colours row by row.
#include "render/render.h"

#include <memory>
#include <new>

namespace {

// A colouring of the count alone is worked out once per count; counts past
// the table are coloured one by one. A fixed table: a render allocates
// nothing.
constexpr uint32_t COUNT_TABLE_MAX = 1u << 16;

struct CountTable {
  const ColouringRow* colouring = nullptr;
  PixelPacking packing{};
  uint32_t size = 0;
  uint32_t pixels[COUNT_TABLE_MAX];
};

const CountTable& countTable(const ColouringRow& colouring, const PixelPacking& packing,
                             uint32_t limit) {
  static CountTable table;
  uint32_t wanted = limit < COUNT_TABLE_MAX ? limit : COUNT_TABLE_MAX;
  const PixelPacking& t = table.packing;
  bool samePacking = t.rShift == packing.rShift && t.gShift == packing.gShift &&
                     t.bShift == packing.bShift && t.rLoss == packing.rLoss &&
                     t.gLoss == packing.gLoss && t.bLoss == packing.bLoss &&
                     t.alpha == packing.alpha;
  if (!samePacking || table.colouring != &colouring) table.size = 0;
  table.colouring = &colouring;
  table.packing = packing;
  for (; table.size < wanted; ++table.size) {
    table.pixels[table.size] = packPixel(packing, colouring.colour(table.size, 0));
  }
  return table;
}

// The escape counts and |z|^2 of a whole picture, kept from one picture to
// the next and grown only for a larger one.
struct EscapeBuffers {
  std::unique_ptr<uint32_t[]> counts;
  std::unique_ptr<double[]> magnitudes;
  size_t size = 0;
};

EscapeBuffers& escapeBuffers() {
  static EscapeBuffers buffers;
  return buffers;
}

bool reserveEscapeBuffers(size_t size) {
  EscapeBuffers& b = escapeBuffers();
  if (size <= b.size) return true;
  std::unique_ptr<uint32_t[]> counts(new (std::nothrow) uint32_t[size]);
  std::unique_ptr<double[]> magnitudes(new (std::nothrow) double[size]);
  if (counts == nullptr || magnitudes == nullptr) return false;
  b.counts = std::move(counts);
  b.magnitudes = std::move(magnitudes);
  b.size = size;
  return true;
}

struct EscapeJob {
  Iteration iteration;
  const ColouringRow* colouring;
  const PixelGrid* grid;
  uint32_t limit;
  bool detectCycles;
  PixelPacking packing;
  const CountTable* countPixels;
  uint32_t greyPixels[256];  // packed grey of each smooth level
  PixelQueue* queue;
  uint32_t* counts;
  double* magnitudes;
  uint8_t* pixels;
  uint32_t pitch;
  uint32_t spanPixels;  // a span's length, where the job colours a span
};

// A colouring that depends on the count alone.
uint32_t countPixel(const EscapeJob& job, uint32_t count) {
  if (count == NEVER_ESCAPES) {
    return packPixel(job.packing, {INTERIOR_GREY, INTERIOR_GREY, INTERIOR_GREY});
  }
  if (count < job.countPixels->size) return job.countPixels->pixels[count];
  return packPixel(job.packing, job.colouring->colour(count, 0));
}

// Every thread iterates pixels from the shared queue until none is left.
void escapeTask(uint32_t, void* context) {
  const EscapeJob& job = *static_cast<const EscapeJob*>(context);
  escapePixels(job.iteration, *job.grid, job.limit, job.detectCycles, *job.queue, job.counts,
               job.magnitudes);
}

// `n` pixels' colours from their counts and |z|^2.
void colourPixels(const EscapeJob& job, const uint32_t* counts, const double* magnitudes,
                  uint32_t n, uint32_t* out) {
  if (job.colouring->countOnly) {
    for (uint32_t j = 0; j < n; ++j) out[j] = countPixel(job, counts[j]);
    return;
  }
  if (job.colouring->colouring != Colouring::smoothGrey) {
    for (uint32_t j = 0; j < n; ++j) {
      out[j] = packPixel(job.packing, job.colouring->colour(counts[j], magnitudes[j]));
    }
    return;
  }
  // Smooth levels a few hundred at a time, on SIMD vectors.
  constexpr uint32_t LEVELS_AT_ONCE = 256;
  uint8_t levels[LEVELS_AT_ONCE];
  for (uint32_t j = 0; j < n; j += LEVELS_AT_ONCE) {
    uint32_t m = n - j < LEVELS_AT_ONCE ? n - j : LEVELS_AT_ONCE;
    smoothGreyLevels(counts + j, magnitudes + j, m, levels);
    for (uint32_t k = 0; k < m; ++k) out[j + k] = job.greyPixels[levels[k]];
  }
}

void colourRowTask(uint32_t row, void* context) {
  const EscapeJob& job = *static_cast<const EscapeJob*>(context);
  size_t at = size_t(row) * job.grid->width;
  colourPixels(job, job.counts + at, job.magnitudes + at, job.grid->width,
               reinterpret_cast<uint32_t*>(job.pixels + size_t(row) * job.pitch));
}

// A span is coloured in chunks of this many pixels, shared among the threads.
constexpr uint32_t SPAN_CHUNK = 4096;

void colourChunkTask(uint32_t chunk, void* context) {
  const EscapeJob& job = *static_cast<const EscapeJob*>(context);
  uint32_t at = chunk * SPAN_CHUNK;
  uint32_t n = job.spanPixels - at < SPAN_CHUNK ? job.spanPixels - at : SPAN_CHUNK;
  colourPixels(job, job.counts + at, job.magnitudes + at, n,
               reinterpret_cast<uint32_t*>(job.pixels) + at);
}

struct TableJob {
  uint32_t width;
  PixelPacking packing;
  uint8_t* pixels;
  uint32_t pitch;
};

void colorTableRowTask(uint32_t row, void* context) {
  const TableJob& job = *static_cast<const TableJob*>(context);
  auto* out = reinterpret_cast<uint32_t*>(job.pixels + size_t(row) * job.pitch);
  for (uint32_t j = 0; j < job.width; ++j) {
    out[j] = packPixel(job.packing, colorTableColour(row * job.width + j));
  }
}

}  // namespace

bool reserveRenderMemory(uint32_t width, uint32_t height) {
  renderThreadCount();
  return reserveEscapeBuffers(size_t(width) * height);
}

bool renderEscapePicture(Iteration iteration, Colouring colouring,
                         const PixelGrid& grid, uint32_t limit, bool detectCycles,
                         const PixelPacking& packing, uint8_t* pixels,
                         uint32_t pitch) {
  size_t size = size_t(grid.width) * grid.height;
  if (!reserveEscapeBuffers(size)) return false;
  EscapeBuffers& buffers = escapeBuffers();
  renderEscapeRows(iteration, colouring, grid, 0, grid.height, limit, detectCycles, packing,
                   buffers.counts.get(), buffers.magnitudes.get(), pixels, pitch);
  return true;
}

// Escape counts for the pixels the queue holds, on every core, into a job
// whose colouring is then ready to run.
static void prepareColours(EscapeJob& job) {
  if (job.colouring->countOnly) {
    job.countPixels = &countTable(*job.colouring, job.packing, job.limit);
  }
  for (uint32_t v = 0; v < 256; ++v) {
    job.greyPixels[v] = packPixel(job.packing, {uint8_t(v), uint8_t(v), uint8_t(v)});
  }
}

static void escapeQueue(EscapeJob& job) {
  prepareColours(job);
  parallelFor(renderThreadCount(), escapeTask, &job);
}

void renderEscapeRows(Iteration iteration, Colouring colouring, const PixelGrid& grid,
                      uint32_t firstRow, uint32_t rows, uint32_t limit, bool detectCycles,
                      const PixelPacking& packing, uint32_t* counts, double* magnitudes,
                      uint8_t* pixels, uint32_t pitch) {
  simdTargetName();  // settles the dispatch here, before the threads use it
  // Escape counts for all the rows first, then colours row by row.
  PixelQueue queue;
  queue.first = uint64_t(firstRow) * grid.width;
  queue.end = queue.first + uint64_t(rows) * grid.width;
  queue.next.store(queue.first, std::memory_order_relaxed);
  EscapeJob job{iteration, &colouringRow(colouring), &grid, limit, detectCycles, packing, nullptr,
                {}, &queue, counts, magnitudes, pixels, pitch, 0};
  escapeQueue(job);
  parallelFor(rows, colourRowTask, &job);
}

void renderEscapeSpan(Iteration iteration, Colouring colouring, const PixelGrid& grid,
                      uint64_t first, uint32_t count, uint32_t limit, bool detectCycles,
                      const PixelPacking& packing, uint32_t* counts, double* magnitudes,
                      uint8_t* pixels) {
  simdTargetName();
  PixelQueue queue;
  queue.first = first;
  queue.end = first + count;
  queue.next.store(queue.first, std::memory_order_relaxed);
  EscapeJob job{iteration, &colouringRow(colouring), &grid, limit, detectCycles, packing, nullptr,
                {}, &queue, counts, magnitudes, pixels, 0, count};
  escapeQueue(job);
  parallelFor((count + SPAN_CHUNK - 1) / SPAN_CHUNK, colourChunkTask, &job);
}

void colourEscapeSpan(Colouring colouring, uint32_t limit, const PixelPacking& packing,
                      const uint32_t* counts, const double* magnitudes, uint32_t count,
                      uint8_t* pixels) {
  EscapeJob job{Iteration::quadratic, &colouringRow(colouring), nullptr, limit, false, packing,
                nullptr, {}, nullptr, const_cast<uint32_t*>(counts),
                const_cast<double*>(magnitudes), pixels, 0, count};
  prepareColours(job);
  parallelFor((count + SPAN_CHUNK - 1) / SPAN_CHUNK, colourChunkTask, &job);
}

void renderColorTablePicture(uint32_t width, uint32_t height,
                             const PixelPacking& packing, uint8_t* pixels,
                             uint32_t pitch) {
  TableJob job{width, packing, pixels, pitch};
  parallelFor(height, colorTableRowTask, &job);
}
