// Drawing a piece of a poster's rows: at one sample a pixel straight into
// the pixels; at N, span by span into the sums of the N x N blocks, then
// averaged. So no larger picture is ever held.
#include "poster/samples.h"

#include <algorithm>
#include <new>

// Returns false as soon as an allocation fails, and buffers already made stay owned by `room`. The
// counts and magnitudes hold one entry per sample of a span, so no span may be longer than the
// plan's.
bool makeSampleRoom(SampleRoom& room, const PiecePlan& plan, uint32_t width, uint32_t samples) {
  room.plan = plan;
  room.counts.reset(new (std::nothrow) uint32_t[plan.spanSamples]);
  room.magnitudes.reset(new (std::nothrow) double[plan.spanSamples]);
  if (room.counts == nullptr || room.magnitudes == nullptr) return false;
  if (samples > 1) {
    room.samples.reset(new (std::nothrow) uint8_t[size_t(plan.spanSamples) * 4]);
    // Three sums a pixel for a full piece, multiplied as size_t so that a wide poster does not
    // overflow 32 bits. Left unset here: drawPiece clears them.
    room.sums.reset(new (std::nothrow) uint32_t[size_t(plan.pieceRows) * width * 3]);
    if (room.samples == nullptr || room.sums == nullptr) return false;
  }
  return true;
}

// Adds to what the sums hold, since a span may start or end inside a block and later spans
// complete it. `first` counts from the top of the whole sample grid, `pieceRow` in poster rows.
void addSamples(uint32_t* sums, const uint8_t* sample, uint64_t first, uint32_t count,
                uint32_t n, uint32_t width, uint32_t pieceRow) {
  const uint64_t sampleWidth = uint64_t(n) * width;
  for (uint64_t i = first, end = first + count; i < end;) {
    uint64_t row = i / sampleWidth;
    uint32_t column = static_cast<uint32_t>(i % sampleWidth);
    uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(sampleWidth - column, end - i));
    // With n 2, width 3 and pieceRow 1, sample 15 is row 2, column 3: pixel 1 of the piece's first
    // row, sums[3], at phase 1, so the next sample moves on to pixel 2.
    uint32_t* sum = &sums[(size_t(row / n - pieceRow) * width + column / n) * 3];
    for (uint32_t k = 0, phase = column % n; k < run; ++k, sample += 4) {
      sum[0] += sample[0];
      sum[1] += sample[1];
      sum[2] += sample[2];
      if (++phase == n) {
        phase = 0;
        sum += 3;
      }
    }
    i += run;
  }
}

void averageSamples(const uint32_t* sums, size_t pixels, uint32_t n, uint8_t* out) {
  const uint32_t block = n * n;
  for (size_t c = 0, p = 0, channels = pixels * 3; c < channels; c += 3, p += 4) {
    for (int k = 0; k < 3; ++k) {
      // Half a block is added to round to nearest: at n 2, a sum of 10 gives (10 + 2) / 4 = 3.
      out[p + k] = static_cast<uint8_t>((sums[c + k] + block / 2) / block);
    }
    out[p + 3] = 0;
  }
}

// Samples first.. of the sample grid, in reading order, as 4 bytes a pixel,
// red first, the fourth unused: by the kernel, or by the deep renderer.
static void drawSpan(const ViewRecord& v, const PixelGrid& grid, uint64_t first, uint32_t count,
                     SampleRoom& room, uint8_t* pixels) {
  // The shifts depend on the machine's byte order, so that red comes first in memory on either.
  static const uint32_t probe = 1;
  bool littleEndian = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  PixelPacking bytesRgb = littleEndian ? PixelPacking{0, 8, 16, 0, 0, 0, 0}
                                       : PixelPacking{24, 16, 8, 0, 0, 0, 0};
  if (room.deep != nullptr) {
    drawDeepSpan(room.deep, first, count, room.counts.get(), room.magnitudes.get());
    colourEscapeSpan(v.colouring, v.limit, bytesRgb, room.counts.get(), room.magnitudes.get(),
                     count, pixels);
    return;
  }
  renderEscapeSpan(v.iteration, v.colouring, grid, first, count, v.limit, true, bytesRgb,
                   room.counts.get(), room.magnitudes.get(), pixels);
}

void drawPiece(const Poster& o, const PixelGrid& grid, uint32_t firstRow, uint32_t rows,
               SampleRoom& room, uint8_t* pixels) {
  const uint32_t n = o.samples;
  const SampleRange range = pieceSamples(o.width, n, firstRow, rows);
  // The sums are reused from piece to piece; `rows` must not exceed the plan's pieceRows.
  if (n > 1) std::fill(room.sums.get(), room.sums.get() + size_t(rows) * o.width * 3, 0u);
  for (uint64_t i = range.first; i < range.end; i += room.plan.spanSamples) {
    uint32_t count = spanLength(i, range.end, room.plan.spanSamples);
    if (n == 1) {
      drawSpan(o.view, grid, i, count, room, pixels + (i - range.first) * 4);
    } else {
      drawSpan(o.view, grid, i, count, room, room.samples.get());
      addSamples(room.sums.get(), room.samples.get(), i, count, n, o.width, firstRow);
    }
  }
  // Only now is every block complete, its N sample rows having perhaps come from several spans.
  if (n > 1) averageSamples(room.sums.get(), size_t(rows) * o.width, n, pixels);
}
