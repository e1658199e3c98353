// The escape-time kernel's lanes: one pixel to a lane, each lane taking the
// next pixel as soon as its own is done; the checked steps, for vectors
// holding a lane that may not run unchecked; and exact cycle detection.
// Compiled once per SIMD target (included by the dispatch units under
// Highway's foreach_target), hence the guard that toggles per target.
#if defined(QUENDRIK_RENDER_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUENDRIK_RENDER_LANES_INL_H_
#undef QUENDRIK_RENDER_LANES_INL_H_
#else
#define QUENDRIK_RENDER_LANES_INL_H_
#endif

// kernel.cpp includes the pieces in reading order; this one after lockstep-inl.h.

HWY_BEFORE_NAMESPACE();
namespace quendrik {
namespace HWY_NAMESPACE {

// Puts the next pixel left into slot s. Returns false when none is left.
template <Iteration IT>
inline bool refill(D d, Job& job, Lanes& L, size_t s) {
  if (morePixels<IT>(d, job)) {
    Survivors& sv = job.survivors;
    const uint32_t t = sv.taken++;
    L.zx[s] = L.savedX[s] = sv.zx[t];
    L.zy[s] = L.savedY[s] = sv.zy[t];
    L.cx[s] = sv.cx[t];
    L.cy[s] = sv.cy[t];
    L.n[s] = L.savedN[s] = sv.n[t];
    L.saveAt[s] = sv.n[t] + KERNEL.batch;
    L.active[s] = 1;
    L.fast[s] = sv.cx[t] * sv.cx[t] + sv.cy[t] * sv.cy[t] <= KERNEL.fastC2 ? 1 : 0;
    L.pixel[s] = sv.pixel[t];
    return true;
  }
  // An idle lane iterates 0 -> 0: never escapes, never forces a replay.
  L.zx[s] = L.zy[s] = L.cx[s] = L.cy[s] = L.savedX[s] = L.savedY[s] = 0;
  L.n[s] = L.savedN[s] = 0;
  L.saveAt[s] = KERNEL.batch;
  L.active[s] = 0;
  L.fast[s] = 1;
  return false;
}

// Gives every finished lane of vector `base` the next pixel.
template <Iteration IT>
HWY_NOINLINE void refillLanes(D d, Job& job, Lanes& L, size_t base) {
  const size_t N = hn::Lanes(d);
  for (size_t i = 0; i < N; ++i) {
    if (L.active[base + i] == 0) refill<IT>(d, job, L, base + i);
  }
}

// How many of `steps` checked steps no lane of the first `slots` can meet
// its limit in.
inline int stepsClearOfLimits(const Job& job, const Lanes& L, size_t slots, int steps) {
  double highest = 0;
  for (size_t s = 0; s < slots; ++s) {
    if (L.active[s] != 0 && L.n[s] > highest) highest = L.n[s];
  }
  const double room = static_cast<double>(job.limit) - 1 - highest;
  return room < steps ? (room > 0 ? static_cast<int>(room) : 0) : steps;
}

// Writes down the lanes whose ending the checked steps recorded: the
// count (-1: none, the lane goes on) and the |z|^2 of those that escaped.
inline void finishEndings(Job& job, Lanes& L, size_t slots, const double* endCount,
                          const double* endMagnitude) {
  for (size_t s = 0; s < slots; ++s) {
    if (endCount[s] < 0) continue;
    if (endCount[s] == static_cast<double>(NEVER_ESCAPES)) {
      finish(job, L, s, NEVER_ESCAPES, 0.0, job.limit);
    } else {
      const uint32_t count = static_cast<uint32_t>(endCount[s]);
      finish(job, L, s, count, endMagnitude[s], count);
    }
  }
}

// Where a vector's checked steps write down its endings: each lane's count
// at the first step (`base`), and the count and |z|^2 of its ending.
struct Ending {
  const double* base;
  double* count;
  double* magnitude;
};

// Writes down the lanes of one vector whose value in hand, `count` steps
// past their base, escapes or is the last before their limit (`last`
// steps past it), and empties them (z = c = 0 never escapes again).
HWY_INLINE void recordEndings(D d, const Ending& at, V count, V last, V& zx, V& zy, V& cx,
                              V& cy, M& alive) {
  const V m = magnitude(zx, zy);
  const M escaped = hn::Gt(m, hn::Set(d, 4.0));
  const V b = hn::Load(d, at.base);
  const M atLimit = hn::AndNot(escaped, hn::And(alive, hn::Eq(b, last)));
  const M ended = hn::Or(escaped, atLimit);
  const V e = hn::IfThenElse(escaped, hn::Add(b, count), hn::Set(d, double(NEVER_ESCAPES)));
  hn::Store(hn::IfThenElse(ended, e, hn::Load(d, at.count)), d, at.count);
  hn::Store(hn::IfThenElse(escaped, m, hn::Load(d, at.magnitude)), d, at.magnitude);
  alive = hn::AndNot(ended, alive);
  zx = hn::IfThenElseZero(alive, zx);
  zy = hn::IfThenElseZero(alive, zy);
  cx = hn::IfThenElseZero(alive, cx);
  cy = hn::IfThenElseZero(alive, cy);
}

// Every vector in flight, `steps` steps, with the plain loop's test before
// every step: a lane escapes with the count of the value tested, or is
// interior when the value at count limit - 1 does not escape either.
//
// A lane that ends is written down where it ends (its count and |z|^2, in
// memory) and emptied (z = c = 0 never escapes again), and the steps go on:
// the orbits never leave the registers, and the pixels that ended are
// settled, and their lanes refilled, once the steps are done.
template <Iteration IT>
HWY_NOINLINE void stepChecked(D d, Job& job, Lanes& L, int steps) {
  const size_t N = hn::Lanes(d);
  const V four = hn::Set(d, 4.0);
  const V one = hn::Set(d, 1.0);
  const M none = hn::FirstN(d, 0);
  // A lane's count at step k is base + k, so the steps need not count. The
  // bases and the endings stay in memory, leaving the registers to the
  // orbits; an ending's count is -1 while its lane goes on.
  HWY_ALIGN double base[SLOTS], endCount[SLOTS], endMagnitude[SLOTS];
  FLIGHT_LOCALS(d);
  auto load = [&](int u, V& zx, V& zy, V& cx, V& cy, M& alive) {
    loadOrbit(d, L, u, zx, zy, cx, cy);
    hn::Store(hn::Load(d, L.n + u * N), d, base + u * N);
    hn::Store(hn::Set(d, -1.0), d, endCount + u * N);
    alive = hn::Eq(hn::Load(d, L.active + u * N), one);
  };
  WITH_EACH_VECTOR(load);
  // No lane can reach its limit in the first `free` steps, so those skip
  // the limit test.
  const int free = stepsClearOfLimits(job, L, IN_FLIGHT * N, steps);

  for (int k = 0; k < steps; ++k) {
    // The test comes before the step, on the value in hand.
    const bool checkLimit = k >= free;
    const V last = hn::Set(d, static_cast<double>(job.limit) - 1 - k);
    M any = none;
    auto test = [&](int u, V& zx, V& zy, V&, V&, M& alive) {
      // Emptied and idle lanes hold 0 and never escape: no mask needed.
      any = hn::Or(any, hn::Gt(magnitude(zx, zy), four));
      if (checkLimit) any = hn::Or(any, hn::And(alive, hn::Eq(hn::Load(d, base + u * N), last)));
    };
    WITH_EACH_VECTOR(test);
    if (HWY_UNLIKELY(!hn::AllFalse(d, any))) {
      const V count = hn::Set(d, static_cast<double>(k));
      auto record = [&](int u, V& zx, V& zy, V& cx, V& cy, M& alive) {
        const Ending at{base + u * N, endCount + u * N, endMagnitude + u * N};
        recordEndings(d, at, count, last, zx, zy, cx, cy, alive);
      };
      WITH_EACH_VECTOR(record);
    }
    auto step = [&](int, V& zx, V& zy, V& cx, V& cy, M&) { iterate<IT>(d, zx, zy, cx, cy); };
    WITH_EACH_VECTOR(step);
  }
  auto store = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) {
    hn::Store(zx, d, L.zx + u * N);
    hn::Store(zy, d, L.zy + u * N);
    hn::Store(cx, d, L.cx + u * N);
    hn::Store(cy, d, L.cy + u * N);
    hn::Store(hn::Add(hn::Load(d, base + u * N), hn::Set(d, steps)), d, L.n + u * N);
  };
  WITH_EACH_VECTOR(store);
  // The pixels that ended, then new pixels (or idleness, at 0) for every
  // empty lane before anything runs unchecked.
  finishEndings(job, L, IN_FLIGHT * N, endCount, endMagnitude);
  for (int u = 0; u < IN_FLIGHT; ++u) refillLanes<IT>(d, job, L, u * N);
}

// The lanes of a vector whose z, n steps in, is bit for bit the value
// saved for them; the saved value moves on at doubling step counts. A lane
// just given a pixel holds its saved value itself, so callers that may see
// one check that the value was saved at an earlier step.
HWY_INLINE M cycled(D d, Lanes& L, size_t base, V x, V y, V n) {
  const hn::RebindToSigned<D> di;
  const V sx = hn::Load(d, L.savedX + base), sy = hn::Load(d, L.savedY + base);
  const auto sameX = hn::Eq(hn::BitCast(di, x), hn::BitCast(di, sx));
  const auto sameY = hn::Eq(hn::BitCast(di, y), hn::BitCast(di, sy));
  const V saveAt = hn::Load(d, L.saveAt + base);
  const M save = hn::Ge(n, saveAt);
  if (HWY_UNLIKELY(!hn::AllFalse(d, save))) {
    hn::Store(hn::IfThenElse(save, n, hn::Load(d, L.savedN + base)), d, L.savedN + base);
    hn::Store(hn::IfThenElse(save, x, sx), d, L.savedX + base);
    hn::Store(hn::IfThenElse(save, y, sy), d, L.savedY + base);
    hn::Store(hn::IfThenElse(save, hn::Add(n, n), saveAt), d, L.saveAt + base);
  }
  return hn::RebindMask(d, hn::And(sameX, sameY));
}

// Writes down the lanes of `interior` (bits of the vector at `base`) as
// never escaping, and gives their lanes the next pixels.
template <Iteration IT>
HWY_NOINLINE void settleInterior(D d, Job& job, Lanes& L, size_t base, uint64_t bits) {
  for (size_t i = 0; i < hn::Lanes(d); ++i) {
    if (bits >> i & 1) {
      finish(job, L, base + i, NEVER_ESCAPES, 0.0, static_cast<uint64_t>(L.n[base + i]));
      refill<IT>(d, job, L, base + i);
    }
  }
}

// After checked steps: lanes at their limit are interior, and so are lanes
// that cycle. Finished lanes take new pixels.
template <Iteration IT>
HWY_NOINLINE void checkCycles(D d, Job& job, Lanes& L, bool detectCycles) {
  const size_t N = hn::Lanes(d);
  const V one = hn::Set(d, 1.0);
  const V limit = hn::Set(d, static_cast<double>(job.limit));
  for (int u = 0; u < IN_FLIGHT; ++u) {
    const size_t base = u * N;
    const V n = hn::Load(d, L.n + base);
    M interior = hn::Eq(n, limit);
    if (detectCycles) {
      // A lane refilled by the checked steps still holds its saved value.
      const M later = hn::Gt(n, hn::Load(d, L.savedN + base));
      interior = hn::Or(interior, hn::And(later, cycled(d, L, base, hn::Load(d, L.zx + base),
                                                        hn::Load(d, L.zy + base), n)));
    }
    interior = hn::And(interior, hn::Eq(hn::Load(d, L.active + base), one));
    if (HWY_UNLIKELY(!hn::AllFalse(d, interior))) {
      settleInterior<IT>(d, job, L, base, maskBits(d, interior));
    }
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace quendrik
HWY_AFTER_NAMESPACE();

#endif
