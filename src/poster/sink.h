// The sink: a PNG written row by row on a thread of its own while a
// producer (the render, or the join of bands) makes the next rows, as
// libvips' sinks take a write callback. Two pieces of rows are handed back
// and forth: the producer fills one while the writer compresses the other,
// so memory stays the same however tall the poster. With no thread to be
// had (a memory or process limit), the producer's thread compresses each
// piece itself, in turn.
#pragma once

#include <cstdint>

#include "poster/png.h"

// The producer: fills `pixels`, room for `rows` rows one after another,
// with the next rows; false when it failed (it has said why). It is asked
// for the PNG's rows in order, and for no more than there are.
struct Producer {
  bool (*produce)(void* context, uint8_t* pixels, uint32_t rows);
  void* context;
};

// The PNG the sink writes.
struct SinkShape {
  uint32_t width;
  uint32_t height;
  bool padded;         // rows of 4 bytes a pixel, the fourth ignored; else 3
  uint32_t pieceRows;  // rows handed over at once
  const PngText* texts;
  int textCount;
};

// How the writing ended; the caller says why it failed, but for a failed
// write, which putting the file in place says.
enum class SinkEnd {
  written,
  noMemory,        // the pieces could not be had
  producerFailed,  // the producer has said why
  writeFailed,     // writeError is its errno
  encoderFailed,   // encoderError is libpng's reason
};
struct SinkResult {
  SinkEnd end;
  int writeError;
  char encoderError[sizeof PngWriter::error];
};

SinkResult sinkRows(int fd, const SinkShape& shape, Producer producer);
