// The sink: rows written on a thread of their own while a producer (the
// render, the join of bands or of a movie's frames) makes the next, as
// libvips' sinks take a write callback. Two pieces of rows are handed back
// and forth: the producer fills one while the writer writes the other, so
// memory stays the same however tall the picture. One sink takes one
// picture (a PNG) or many in turn (a movie's frames), the writer's thread
// going on with one while the producer starts the next. The format is the
// writer's: PNG (png.h) or a movie file (movie/encode.h, through the
// driver). With no thread to be had (a memory or process limit), the
// producer's thread writes each piece itself, in turn.
#pragma once

#include <cstddef>
#include <cstdint>

// The producer: fills `pixels`, room for `rows` rows one after another,
// with the next rows; false when it failed (it has said why). It is asked
// for a picture's rows in order, and for no more than there are.
struct Producer {
  bool (*produce)(void* context, uint8_t* pixels, uint32_t rows);
  void* context;
};

// The format, as the sink calls it on its thread: `begin` before a
// picture's first rows, `rows` with each piece of them in order (the rows
// one after another in one block of memory), `end` after its last. Each
// returns false when it failed; the writer keeps why, for its caller.
// `stack` is what its thread needs: little, as the writers keep their state
// on the heap, and the default (the stack limit, 8 MB as a rule) would take
// more address space than a poster under `ulimit -v` has to spare.
struct Writer {
  bool (*begin)(void* self);
  bool (*rows)(void* self, uint8_t* const* rows, uint32_t count);
  bool (*end)(void* self);
  void* self;
  size_t stack;
};

// How the writing ended; the caller says why it failed: the producer has,
// the writer keeps its reason.
enum class SinkEnd {
  written,
  noMemory,        // the pieces could not be had
  producerFailed,  // the producer has said why
  writerFailed,    // the writer keeps why
};

struct Sink;  // opaque: the pieces, the hand-off and the writer's thread

// Makes the two pieces, of `pieceRows` rows of `width` pixels of 4 bytes
// (`padded`: red, green, blue, unused) or 3, and starts the writer's
// thread; null when the memory cannot be had.
Sink* openSink(uint32_t width, uint32_t pieceRows, bool padded, Writer writer);
// One picture of `height` rows: begun, its rows made by the producer and
// handed to the writer piece by piece, and ended. Returns once the
// producer has made every row and the last piece is handed over (the
// writer may still be writing it): written; or how it failed, with the
// rest of the picture left undone.
SinkEnd sinkPicture(Sink* sink, uint32_t height, Producer producer);
// Waits for the writer to finish what it was handed, stops its thread and
// frees the sink: written, or writerFailed.
SinkEnd closeSink(Sink* sink);
