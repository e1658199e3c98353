// The render threads: started on first use and kept, handing out indices
// one at a time so a slow row never holds up the rest. Made with pthreads,
// which report a thread that cannot be had instead of throwing: under a
// memory or process limit the pictures are drawn on the threads there are.
// How many there are and how they start, end and are waited for is the
// platform's part (threads.h).
#include "render/pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "render/threads.h"

namespace {

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  unsigned helpers = 0;
  bool callerWorks = true;
  bool started = false;
  bool stopping = false;
  uint64_t generation = 0;
  // The job being run.
  void (*task)(uint32_t, void*) = nullptr;
  void* context = nullptr;
  uint32_t count = 0;
  std::atomic<uint32_t> next{0};
  std::atomic<uint32_t> busy{0};  // helper threads still inside the current job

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
      if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1) wakeJobEnd(busy);
      lock.lock();
    }
  }

  static void* helperMain(void* pool) {
    static_cast<Pool*>(pool)->helperLoop();
    helperGone();
    return nullptr;
  }

  void start() {
    started = true;
    HelperPlan plan = helperPlan();
    unsigned wanted = plan.helpers < MAX_HELPERS ? plan.helpers : MAX_HELPERS;
    callerWorks = plan.callerWorks;
    while (helpers < wanted && startHelper(helperMain, this)) ++helpers;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    awaitHelpersGone();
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
  if (p.callerWorks) return p.helpers + 1;
  return p.helpers > 0 ? p.helpers : 1;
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
    p.busy.store(p.helpers, std::memory_order_release);
    ++p.generation;
  }
  p.wake.notify_all();
  // Where the caller only hands out work, it still does it all when no
  // helper could be had.
  if (p.callerWorks || p.helpers == 0) p.work();
  for (uint32_t left; (left = p.busy.load(std::memory_order_acquire)) != 0;) {
    awaitBusyChange(p.busy, left);
  }
}

void stopRenderThreads() { pool().stop(); }
