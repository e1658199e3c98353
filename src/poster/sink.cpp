// The hand-off between the producer and the compressing thread: two pieces
// of rows, each either free or waiting to be compressed, under one mutex.
#include "poster/sink.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

// Two pieces of pixels: the producer fills one while the writer compresses
// the other.
struct Handoff {
  std::mutex mutex;
  std::condition_variable changed;
  uint32_t rows[2] = {0, 0};  // rows waiting in each piece; 0 when free
  uint8_t** rowPointers[2] = {nullptr, nullptr};
  bool finished = false;      // no more pieces will come
  bool failed = false;        // the writer gave up
};

// The two pieces' memory, made once.
struct Pieces {
  std::unique_ptr<uint8_t[]> pixels[2];
  std::unique_ptr<uint8_t*[]> rowPointers[2];
};

bool makePieces(Pieces& pieces, uint32_t pieceRows, size_t rowBytes) {
  for (auto b : {0, 1}) {
    pieces.pixels[b].reset(new (std::nothrow) uint8_t[pieceRows * rowBytes]);
    pieces.rowPointers[b].reset(new (std::nothrow) uint8_t*[pieceRows]);
    if (pieces.pixels[b] == nullptr || pieces.rowPointers[b] == nullptr) return false;
    for (uint32_t r = 0; r < pieceRows; ++r) {
      pieces.rowPointers[b][r] = &pieces.pixels[b][r * rowBytes];
    }
  }
  return true;
}

// The compressing thread needs little stack: libpng and zlib keep their
// state on the heap. The default (the stack limit, 8 MB as a rule) would
// take more address space than a poster under `ulimit -v` has to spare.
constexpr size_t WRITER_STACK = 256u << 10;

struct WriterJob {
  Handoff* handoff;
  PngWriter* png;
};

// Compresses the `rows` rows waiting in piece b into the file and frees
// the piece; false when the write failed.
bool compressPiece(Handoff& h, PngWriter& png, int b, uint32_t rows) {
  bool ok = writePngRows(png, h.rowPointers[b], rows);
  std::lock_guard<std::mutex> lock(h.mutex);
  h.rows[b] = 0;
  if (!ok) h.failed = true;
  h.changed.notify_all();
  return ok;
}

void* writerMain(void* context) {
  WriterJob& job = *static_cast<WriterJob*>(context);
  Handoff& h = *job.handoff;
  for (int b = 0;; b ^= 1) {
    uint32_t rows;
    {
      std::unique_lock<std::mutex> lock(h.mutex);
      h.changed.wait(lock, [&] { return h.rows[b] != 0 || h.finished; });
      rows = h.rows[b];
      if (rows == 0) return nullptr;
    }
    if (!compressPiece(h, *job.png, b, rows)) return nullptr;
  }
}

// Starts the compressing thread; false when the system will not make one
// (short of memory, or at the limit of the user's processes). pthreads
// report that where std::thread would throw and end the program. The
// writer takes none of the signals that end the program: the main thread
// does, wherever it is.
bool startWriter(pthread_t& writer, WriterJob& job) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pthread_attr_t attributes;
  bool sized = pthread_attr_init(&attributes) == 0;
  if (sized) pthread_attr_setstacksize(&attributes, WRITER_STACK);
  bool started = pthread_create(&writer, sized ? &attributes : nullptr, writerMain, &job) == 0;
  if (sized) pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

// Has the producer fill the pieces one after another, each handed to the
// compressing thread while the next is made; or, with no such thread
// (`png` given), compressed here before the next is made.
SinkEnd feed(Handoff& handoff, Pieces& pieces, const SinkShape& shape, Producer producer,
             PngWriter* png) {
  uint32_t row = 0;
  for (int b = 0; row < shape.height; b ^= 1) {
    {
      std::unique_lock<std::mutex> lock(handoff.mutex);
      handoff.changed.wait(lock, [&] { return handoff.rows[b] == 0 || handoff.failed; });
      if (handoff.failed) return SinkEnd::writeFailed;
    }
    uint32_t rows = shape.height - row < shape.pieceRows ? shape.height - row : shape.pieceRows;
    if (!producer.produce(producer.context, pieces.pixels[b].get(), rows)) {
      return SinkEnd::producerFailed;
    }
    row += rows;
    {
      std::lock_guard<std::mutex> lock(handoff.mutex);
      handoff.rows[b] = rows;
      handoff.changed.notify_all();
    }
    if (png != nullptr && !compressPiece(handoff, *png, b, rows)) return SinkEnd::writeFailed;
  }
  return SinkEnd::written;
}

}  // namespace

SinkResult sinkRows(int fd, const SinkShape& shape, Producer producer) {
  SinkResult result{SinkEnd::written, 0, ""};
  Pieces pieces;
  if (!makePieces(pieces, shape.pieceRows, size_t(shape.width) * (shape.padded ? 4 : 3))) {
    result.end = SinkEnd::noMemory;
    return result;
  }
  Handoff handoff;
  for (auto b : {0, 1}) handoff.rowPointers[b] = pieces.rowPointers[b].get();
  PngWriter png;
  bool ok = startPng(png, fd, shape.width, shape.height, shape.padded, shape.texts,
                     shape.textCount);
  SinkEnd fed = SinkEnd::written;
  if (ok) {
    WriterJob job{&handoff, &png};
    pthread_t writer;
    bool threaded = startWriter(writer, job);
    fed = feed(handoff, pieces, shape, producer, threaded ? nullptr : &png);
    {
      std::lock_guard<std::mutex> lock(handoff.mutex);
      handoff.finished = true;
      handoff.changed.notify_all();
    }
    if (threaded) pthread_join(writer, nullptr);
    ok = fed == SinkEnd::written && !handoff.failed && endPng(png);
  }
  result.writeError = png.failure;
  memcpy(result.encoderError, png.error, sizeof result.encoderError);
  freePng(png);
  if (ok) return result;
  if (fed == SinkEnd::producerFailed) result.end = SinkEnd::producerFailed;
  else result.end = png.failure != 0 ? SinkEnd::writeFailed : SinkEnd::encoderFailed;
  return result;
}
