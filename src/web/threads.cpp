// The render threads' part in the browser: Web Workers (the page's
// pthreads), one per logical core, while the page's own thread only hands
// out the work and waits for its end in the browser's event loop, so that
// the page never stops answering while a picture is drawn. Workers are
// never joined: the page's thread must not block on one.
#include <emscripten.h>
#include <emscripten/threading.h>
#include <pthread.h>

#include <climits>

#include "render/threads.h"

namespace {

constexpr size_t HELPER_STACK = 1u << 20;

std::atomic<uint32_t> running{0};  // workers started and not yet gone

}  // namespace

HelperPlan helperPlan() {
  int cores = emscripten_num_logical_cores();
  return {cores > 0 ? unsigned(cores) : 1, false};
}

bool startHelper(void* (*main)(void*), void* pool) {
  pthread_attr_t attributes;
  bool haveAttributes = pthread_attr_init(&attributes) == 0;
  if (haveAttributes) {
    pthread_attr_setstacksize(&attributes, HELPER_STACK);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  }
  running.fetch_add(1, std::memory_order_acq_rel);
  pthread_t thread;
  bool made = pthread_create(&thread, haveAttributes ? &attributes : nullptr, main, pool) == 0;
  if (!made) running.fetch_sub(1, std::memory_order_acq_rel);
  if (haveAttributes) pthread_attr_destroy(&attributes);
  return made;
}

void helperGone() { running.fetch_sub(1, std::memory_order_acq_rel); }

void awaitHelpersGone() {
  while (running.load(std::memory_order_acquire) != 0) emscripten_sleep(1);
}

// Back to the browser until the word at `address` no longer holds `seen`
// (a worker's notify ends the wait at once), or 50 ms at most. A timer
// instead, where the browser cannot wait on memory without blocking: the
// browser makes such timers last at least 4 ms.
EM_ASYNC_JS(void, awaitWordChange, (const void* address, uint32_t seen), {
  if (typeof Atomics.waitAsync === 'function') {
    const waiting = Atomics.waitAsync(HEAP32, address >> 2, seen | 0, 50);
    if (waiting.async) await waiting.value;
  } else {
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
});

void awaitBusyChange(std::atomic<uint32_t>& busy, uint32_t seen) { awaitWordChange(&busy, seen); }

void wakeJobEnd(std::atomic<uint32_t>& busy) { emscripten_futex_wake(&busy, INT_MAX); }
