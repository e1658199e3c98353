// The escape-time kernel's first steps: every pixel of a chunk taken from
// the queue runs in lockstep with its neighbours, a few vectors at a time.
// Compiled once per SIMD target (included by the dispatch units under
// Highway's foreach_target), hence the guard that toggles per target.
#if defined(QUENDRIK_RENDER_LOCKSTEP_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUENDRIK_RENDER_LOCKSTEP_INL_H_
#undef QUENDRIK_RENDER_LOCKSTEP_INL_H_
#else
#define QUENDRIK_RENDER_LOCKSTEP_INL_H_
#endif

// kernel.cpp includes the pieces in reading order; this one after kernel-inl.h.

HWY_BEFORE_NAMESPACE();
namespace quendrik {
namespace HWY_NAMESPACE {

// The first steps of every pixel of a chunk, a few vectors of neighbouring
// pixels at a time in lockstep, each step tested as in the plain loop. Most
// pixels of a picture escape within these few steps, and neighbours escape
// at nearly the same count, so this settles them at the cost of a handful of
// vector steps; the rest go on to the lanes with their orbits so far.
//
// It stays one function, longer than the rest: split into smaller ones
// (the plane points, one group of vectors, the writing down of escapes),
// every picture stays the same, but the compiler's code for the steps
// changes and the cubic variant's first steps run measurably slower.
template <Iteration IT>
HWY_NOINLINE void firstSteps(D d, Job& job, uint64_t start, uint64_t end) {
  const PixelGrid& g = *job.grid;
  const size_t N = hn::Lanes(d);
  const size_t count = static_cast<size_t>(end - start);
  HWY_ALIGN double cxs[KERNEL.chunk + SLOTS];
  HWY_ALIGN double cys[KERNEL.chunk + SLOTS];
  uint32_t row = static_cast<uint32_t>(start / g.width);
  uint32_t col = static_cast<uint32_t>(start % g.width);
  for (size_t i = 0; i < count; ++i) {
    cxs[i] = columnX(g, col);
    cys[i] = rowY(g, row);
    if (++col == g.width) {
      col = 0;
      ++row;
    }
  }
  for (size_t i = count; i < KERNEL.chunk + SLOTS; ++i) cxs[i] = cys[i] = 0;
  const uint64_t first = start - job.queue->first;
  if (job.limit == 0) {
    for (size_t i = 0; i < count; ++i) {
      job.counts[first + i] = NEVER_ESCAPES;
      job.magnitudes[first + i] = 0.0;
    }
    return;
  }
  const V four = hn::Set(d, 4.0);
  const V never = hn::Set(d, static_cast<double>(NEVER_ESCAPES));
  const M none = hn::FirstN(d, 0);
  // At low limits the lanes would spend most of their time near a limit,
  // testing it every step, so lockstep then runs to the end.
  const bool whole = job.limit <= KERNEL.lockstepWhole;
  const int steps = whole ? static_cast<int>(job.limit) : KERNEL.lockstepMax;
  for (size_t at = 0; at < count; at += IN_FLIGHT * N) {
    // Lanes that escape are emptied (z = c = 0 never escapes again), so the
    // steps need not track which are alive; a lane's count and |z|^2 are
    // written down, in memory, only at the steps where something escapes.
    FLIGHT_LOCALS(d);
    HWY_ALIGN double e[SLOTS], m[SLOTS];
    auto load = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) {
      zx = cx = hn::Load(d, cxs + at + u * N);
      zy = cy = hn::Load(d, cys + at + u * N);
      // Lanes past the end count as escaped at once, and are never used.
      const size_t used = at + u * N < count ? count - (at + u * N) : 0;
      hn::Store(hn::IfThenElseZero(hn::FirstN(d, used), never), d, e + u * N);
      hn::Store(hn::Zero(d), d, m + u * N);
    };
    WITH_EACH_VECTOR(load);
    const size_t lanes = count - at < IN_FLIGHT * N ? count - at : IN_FLIGHT * N;
    int done = 0;
    while (done < steps) {
      // The test of the value in hand, then the step.
      const int k = done;
      M any = none;
      auto test = [&](int, V& zx, V& zy, V&, V&, M&) {
        any = hn::Or(any, hn::Gt(magnitude(zx, zy), four));
      };
      WITH_EACH_VECTOR(test);
      if (HWY_UNLIKELY(!hn::AllFalse(d, any))) {
        M left = none;
        auto record = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) {
          const V mag = magnitude(zx, zy);
          const M escaped = hn::Gt(mag, four);
          const V before = hn::Load(d, e + u * N);
          hn::Store(hn::IfThenElse(escaped, hn::Set(d, k), before), d, e + u * N);
          hn::Store(hn::IfThenElse(escaped, mag, hn::Load(d, m + u * N)), d, m + u * N);
          zx = hn::IfThenElseZero(hn::Not(escaped), zx);
          zy = hn::IfThenElseZero(hn::Not(escaped), zy);
          cx = hn::IfThenElseZero(hn::Not(escaped), cx);
          cy = hn::IfThenElseZero(hn::Not(escaped), cy);
          left = hn::Or(left, hn::AndNot(escaped, hn::Eq(before, never)));
        };
        WITH_EACH_VECTOR(record);
        if (hn::AllFalse(d, left)) break;
        if (!whole && k >= KERNEL.firstSteps) {
          size_t alive = 0;
          for (int u = 0; u < IN_FLIGHT; ++u) {
            alive += hn::CountTrue(d, hn::Eq(hn::Load(d, e + u * N), never));
          }
          if (alive * 2 < lanes) break;
        }
      }
      auto step = [&](int, V& zx, V& zy, V& cx, V& cy, M&) { iterate<IT>(d, zx, zy, cx, cy); };
      WITH_EACH_VECTOR(step);
      ++done;
    }
    // Lanes still going after the last step: interior if that was the
    // limit, else handed on.
    const bool atLimit = done == static_cast<int>(job.limit);
    Survivors& sv = job.survivors;
    HWY_ALIGN double x[SLOTS], y[SLOTS];
    auto keep = [&](int u, V& zx, V& zy, V&, V&, M&) {
      hn::Store(zx, d, x + u * N);
      hn::Store(zy, d, y + u * N);
    };
    WITH_EACH_VECTOR(keep);
    for (size_t i = 0; i < lanes; ++i) {
      const uint64_t p = first + at + i;
      if (!atLimit && e[i] == static_cast<double>(NEVER_ESCAPES)) {
        sv.zx[sv.count] = x[i];
        sv.zy[sv.count] = y[i];
        sv.cx[sv.count] = cxs[at + i];
        sv.cy[sv.count] = cys[at + i];
        sv.n[sv.count] = done;
        sv.pixel[sv.count++] = static_cast<uint32_t>(p);
      } else {
        job.counts[p] = static_cast<uint32_t>(e[i]);
        job.magnitudes[p] = m[i];
        job.stepsTaken += job.counts[p] == NEVER_ESCAPES ? job.limit : job.counts[p];
      }
    }
  }
}

// Whether a pixel is left for the lanes, running the first steps of new
// chunks from the queue until one is.
template <Iteration IT>
inline bool morePixels(D d, Job& job) {
  Survivors& sv = job.survivors;
  while (sv.taken == sv.count) {
    if (job.drained) return false;
    uint64_t start = job.queue->next.fetch_add(KERNEL.chunk, std::memory_order_relaxed);
    if (start >= job.queue->end) {
      job.drained = true;
      return false;
    }
    uint64_t end = start + KERNEL.chunk < job.queue->end ? start + KERNEL.chunk
                                                              : job.queue->end;
    sv.count = sv.taken = 0;
    firstSteps<IT>(d, job, start, end);
  }
  return true;
}

}  // namespace HWY_NAMESPACE
}  // namespace quendrik
HWY_AFTER_NAMESPACE();

#endif
