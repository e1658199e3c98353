// The hand-off between the producer and the writer's thread: two pieces of
// rows, each either free or waiting to be written, under one mutex; a
// piece says whether it begins or ends a picture, so that the writer's
// thread begins and ends pictures in the order they were made.
#include "poster/sink.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace {

// A piece of rows and what it is of its picture.
struct Piece {
  std::unique_ptr<uint8_t[]> pixels;
  std::unique_ptr<uint8_t*[]> rowPointers;
  uint32_t rows = 0;  // rows waiting in it; 0 when free
  bool begins = false, ends = false;
};

}  // namespace

struct Sink {
  Writer writer;
  Piece pieces[2];
  uint32_t pieceRows = 0;
  int next = 0;  // the piece the producer fills next
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;  // no more pieces will come
  bool failed = false;    // the writer gave up
  bool threaded = false;
  pthread_t thread{};
};

namespace {

// Writes the piece waiting in pieces[b] and frees it; false when the
// writer failed.
bool writePiece(Sink& s, int b) {
  Piece& p = s.pieces[b];
  bool ok = (!p.begins || s.writer.begin(s.writer.self)) &&
            s.writer.rows(s.writer.self, p.rowPointers.get(), p.rows) &&
            (!p.ends || s.writer.end(s.writer.self));
  std::lock_guard<std::mutex> lock(s.mutex);
  p.rows = 0;
  if (!ok) s.failed = true;
  s.changed.notify_all();
  return ok;
}

void* writerMain(void* context) {
  Sink& s = *static_cast<Sink*>(context);
  for (int b = 0;; b ^= 1) {
    {
      std::unique_lock<std::mutex> lock(s.mutex);
      s.changed.wait(lock, [&] { return s.pieces[b].rows != 0 || s.finished; });
      if (s.pieces[b].rows == 0) return nullptr;
    }
    if (!writePiece(s, b)) return nullptr;
  }
}

// Starts the writer's thread; false when the system will not make one
// (short of memory, or at the limit of the user's processes). pthreads
// report that where std::thread would throw and end the program. The
// writer takes none of the signals that end the program: the main thread
// does, wherever it is.
bool startWriter(Sink& s) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pthread_attr_t attributes;
  bool sized = pthread_attr_init(&attributes) == 0;
  if (sized) pthread_attr_setstacksize(&attributes, s.writer.stack);
  bool started = pthread_create(&s.thread, sized ? &attributes : nullptr, writerMain, &s) == 0;
  if (sized) pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

}  // namespace

Sink* openSink(uint32_t width, uint32_t pieceRows, bool padded, Writer writer) {
  std::unique_ptr<Sink> s(new (std::nothrow) Sink);
  if (s == nullptr) return nullptr;
  s->writer = writer;
  s->pieceRows = pieceRows;
  const size_t rowBytes = size_t(width) * (padded ? 4 : 3);
  for (Piece& p : s->pieces) {
    p.pixels.reset(new (std::nothrow) uint8_t[pieceRows * rowBytes]);
    p.rowPointers.reset(new (std::nothrow) uint8_t*[pieceRows]);
    if (p.pixels == nullptr || p.rowPointers == nullptr) return nullptr;
    for (uint32_t r = 0; r < pieceRows; ++r) p.rowPointers[r] = &p.pixels[r * rowBytes];
  }
  s->threaded = startWriter(*s);
  return s.release();
}

SinkEnd sinkPicture(Sink* s, uint32_t height, Producer producer) {
  for (uint32_t row = 0; row < height; s->next ^= 1) {
    const int b = s->next;
    Piece& p = s->pieces[b];
    {
      std::unique_lock<std::mutex> lock(s->mutex);
      s->changed.wait(lock, [&] { return p.rows == 0 || s->failed; });
      if (s->failed) return SinkEnd::writerFailed;
    }
    uint32_t rows = height - row < s->pieceRows ? height - row : s->pieceRows;
    if (!producer.produce(producer.context, p.pixels.get(), rows)) {
      return SinkEnd::producerFailed;
    }
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      p.begins = row == 0;
      p.ends = row + rows == height;
      p.rows = rows;
      s->changed.notify_all();
    }
    row += rows;
    if (!s->threaded && !writePiece(*s, b)) return SinkEnd::writerFailed;
  }
  return SinkEnd::written;
}

SinkEnd closeSink(Sink* s) {
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->finished = true;
    s->changed.notify_all();
  }
  if (s->threaded) pthread_join(s->thread, nullptr);
  bool failed = s->failed;
  delete s;
  return failed ? SinkEnd::writerFailed : SinkEnd::written;
}
