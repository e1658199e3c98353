// What the render threads (pool.cpp) need of the platform they run on: how
// many helpers to start, how to start and end them, and how the thread that
// hands out a job waits for its end. The desktop's pieces are in
// render/threads.cpp, the browser's in web/threads.cpp.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr unsigned MAX_HELPERS = 255;

struct HelperPlan {
  unsigned helpers;  // wanted, at most MAX_HELPERS
  bool callerWorks;  // whether the thread that hands out a job works on it too
};
HelperPlan helperPlan();

// Starts a helper thread running main(pool); false where none can be had.
bool startHelper(void* (*main)(void*), void* pool);
// A helper's last act, once it has left the pool.
void helperGone();
// Returns once every helper started has ended (they have been told to).
void awaitHelpersGone();

// The job's end: `busy` counts the helpers still inside it. The handing
// thread waits until it no longer reads `seen`; the helper that takes it to
// zero wakes it.
void awaitBusyChange(std::atomic<uint32_t>& busy, uint32_t seen);
void wakeJobEnd(std::atomic<uint32_t>& busy);
