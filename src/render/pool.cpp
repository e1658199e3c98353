// The render threads: one per hardware thread (the caller counts as one),
// started on first use and kept, handing out indices one at a time so a slow
// row never holds up the rest. Made with pthreads, which report a thread
// that cannot be had instead of throwing: under a memory or process limit
// the pictures are drawn on the threads there are.
#include "render/pool.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The helpers need little stack: the kernels keep their state in registers
// and small arrays. A small stack also keeps each thread's share of the
// address space small, for viewers run under a memory limit.
constexpr size_t HELPER_STACK = 1u << 20;
constexpr unsigned MAX_HELPERS = 255;

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  pthread_t threads[MAX_HELPERS];
  unsigned helpers = 0;
  bool started = false;
  bool stopping = false;
  uint64_t generation = 0;
  // The job being run.
  void (*task)(uint32_t, void*) = nullptr;
  void* context = nullptr;
  uint32_t count = 0;
  std::atomic<uint32_t> next{0};
  uint32_t busy = 0;  // helper threads still inside the current job

  ~Pool() { stop(); }

  void work() {
    for (;;) {
      uint32_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      task(i, context);
    }
  }

  void helperLoop() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || generation != seen; });
      if (stopping) return;
      seen = generation;
      lock.unlock();
      work();
      lock.lock();
      if (--busy == 0) done.notify_one();
    }
  }

  static void* helperMain(void* pool) {
    static_cast<Pool*>(pool)->helperLoop();
    return nullptr;
  }

  // The signals that end the viewer are left to the main thread, whose
  // wait for the next event they must interrupt; a helper taking one would
  // leave it asleep. Threads inherit the mask of the thread that makes them.
  void start() {
    started = true;
    unsigned n = std::thread::hardware_concurrency();
    unsigned wanted = n > 1 ? n - 1 : 0;
    if (wanted > MAX_HELPERS) wanted = MAX_HELPERS;
    sigset_t quitSignals, previous;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGHUP);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quitSignals, &previous);
    pthread_attr_t attributes;
    bool sized = pthread_attr_init(&attributes) == 0;
    if (sized) pthread_attr_setstacksize(&attributes, HELPER_STACK);
    while (helpers < wanted &&
           pthread_create(&threads[helpers], sized ? &attributes : nullptr, helperMain, this) == 0) {
      ++helpers;
    }
    if (sized) pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (unsigned i = 0; i < helpers; ++i) pthread_join(threads[i], nullptr);
    helpers = 0;
    started = false;
    stopping = false;
  }
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

uint32_t renderThreadCount() {
  Pool& p = pool();
  if (!p.started) p.start();
  return p.helpers + 1;
}

void parallelFor(uint32_t count, void (*task)(uint32_t, void*), void* context) {
  Pool& p = pool();
  renderThreadCount();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.task = task;
    p.context = context;
    p.count = count;
    p.next.store(0, std::memory_order_relaxed);
    p.busy = p.helpers;
    ++p.generation;
  }
  p.wake.notify_all();
  p.work();
  std::unique_lock<std::mutex> lock(p.mutex);
  p.done.wait(lock, [&] { return p.busy == 0; });
}

void stopRenderThreads() { pool().stop(); }
