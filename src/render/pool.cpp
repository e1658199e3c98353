// The render threads: one per hardware thread (the caller counts as one),
// started on first use and kept, handing out indices one at a time so a slow
// row never holds up the rest.
#include "render/render.h"

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::vector<std::thread> threads;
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

  // The signals that end the viewer are left to the main thread, whose
  // wait for the next event they must interrupt; a helper taking one would
  // leave it asleep. Threads inherit the mask of the thread that makes them.
  void start() {
    unsigned n = std::thread::hardware_concurrency();
    if (n == 0) n = 1;
    sigset_t quitSignals, previous;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGHUP);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quitSignals, &previous);
    for (unsigned i = 1; i < n; ++i) threads.emplace_back([this] { helperLoop(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
    threads.clear();
    stopping = false;
  }
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

void parallelFor(uint32_t count, void (*task)(uint32_t, void*), void* context) {
  Pool& p = pool();
  if (p.threads.empty()) p.start();
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.task = task;
    p.context = context;
    p.count = count;
    p.next.store(0, std::memory_order_relaxed);
    p.busy = static_cast<uint32_t>(p.threads.size());
    ++p.generation;
  }
  p.wake.notify_all();
  p.work();
  std::unique_lock<std::mutex> lock(p.mutex);
  p.done.wait(lock, [&] { return p.busy == 0; });
}

uint32_t renderThreadCount() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void stopRenderThreads() { pool().stop(); }
