// The render threads' desktop part: one per hardware thread, the caller
// counting as one, joined when they stop; the caller waits for a job's end
// on the count itself (a futex).
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "render/threads.h"

namespace {

// The helpers need little stack: the kernels keep their state in registers
// and small arrays. A small stack also keeps each thread's share of the
// address space small, for viewers run under a memory limit.
constexpr size_t HELPER_STACK = 1u << 20;

pthread_t helperThreads[MAX_HELPERS];
unsigned helpersStarted = 0;

}  // namespace

HelperPlan helperPlan() {
  unsigned n = std::thread::hardware_concurrency();
  return {n > 1 ? n - 1 : 0, true};
}

// The signals that end the viewer are left to the main thread, whose wait
// for the next event they must interrupt; a helper taking one would leave
// it asleep. Threads inherit the mask of the thread that makes them.
bool startHelper(void* (*main)(void*), void* pool) {
  if (helpersStarted == MAX_HELPERS) return false;
  sigset_t quitSignals, previous;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGHUP);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &quitSignals, &previous);
  pthread_attr_t attributes;
  bool sized = pthread_attr_init(&attributes) == 0;
  if (sized) pthread_attr_setstacksize(&attributes, HELPER_STACK);
  bool made = pthread_create(&helperThreads[helpersStarted], sized ? &attributes : nullptr, main,
                             pool) == 0;
  if (made) ++helpersStarted;
  if (sized) pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return made;
}

void helperGone() {}

void awaitHelpersGone() {
  for (unsigned i = 0; i < helpersStarted; ++i) pthread_join(helperThreads[i], nullptr);
  helpersStarted = 0;
}

void awaitBusyChange(std::atomic<uint32_t>& busy, uint32_t seen) { busy.wait(seen); }

void wakeJobEnd(std::atomic<uint32_t>& busy) { busy.notify_all(); }
