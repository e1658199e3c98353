// The render threads: one per hardware thread, made once and kept, that
// every picture's work is spread over (pool.cpp).
#pragma once

#include <cstdint>

// Runs task(index) for every index below count on the render threads and
// the caller's own; returns when all have run.
void parallelFor(uint32_t count, void (*task)(uint32_t index, void* context),
                 void* context);
// The threads that work on a picture, the caller's own included, started
// unless they run: one per hardware thread, or fewer where the system would
// not make more.
uint32_t renderThreadCount();
// Stops and joins the render threads (they restart on the next use).
void stopRenderThreads();
