// The render threads in the browser: Web Workers (the page's pthreads),
// one per logical core, started on first use and kept. The page's own
// thread only hands out the work and sleeps until it is done, so that the
// page never stops answering while a picture is drawn; where no worker can
// be had, it draws the picture itself.
#include <emscripten.h>
#include <emscripten/threading.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "render/pool.h"

namespace {

constexpr size_t HELPER_STACK = 1u << 20;
constexpr unsigned MAX_HELPERS = 64;

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  unsigned helpers = 0;
  bool started = false;
  bool stopping = false;
  uint64_t generation = 0;
  void (*task)(uint32_t, void*) = nullptr;
  void* context = nullptr;
  uint32_t count = 0;
  std::atomic<uint32_t> next{0};
  std::atomic<uint32_t> busy{0};  // workers still inside the current job
  std::atomic<uint32_t> running{0};  // workers not yet gone after a stop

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
      busy.fetch_sub(1, std::memory_order_acq_rel);
      lock.lock();
    }
  }

  static void* helperMain(void* pool) {
    Pool* p = static_cast<Pool*>(pool);
    p->helperLoop();
    p->running.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
  }

  void start() {
    started = true;
    int cores = emscripten_num_logical_cores();
    unsigned wanted = cores > 0 ? unsigned(cores) : 1;
    if (wanted > MAX_HELPERS) wanted = MAX_HELPERS;
    pthread_attr_t attributes;
    bool haveAttributes = pthread_attr_init(&attributes) == 0;
    if (haveAttributes) pthread_attr_setstacksize(&attributes, HELPER_STACK);
    // Workers are never joined: the page's thread must not block on one.
    if (haveAttributes) pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    running.store(wanted, std::memory_order_release);
    pthread_t thread;
    while (helpers < wanted &&
           pthread_create(&thread, haveAttributes ? &attributes : nullptr, helperMain, this) == 0) {
      ++helpers;
    }
    running.fetch_sub(wanted - helpers, std::memory_order_acq_rel);
    if (haveAttributes) pthread_attr_destroy(&attributes);
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    while (running.load(std::memory_order_acquire) != 0) emscripten_sleep(1);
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
  if (p.helpers == 0) {
    p.work();
    return;
  }
  p.wake.notify_all();
  while (p.busy.load(std::memory_order_acquire) != 0) emscripten_sleep(1);
}

void stopRenderThreads() { pool().stop(); }
