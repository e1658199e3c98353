// The escape-time kernel's unchecked steps: batches, which keep their
// values every stretch and settle the endings within them from those, and
// the longer runs that stand only where nothing ended. Compiled once per
// SIMD target (included by the dispatch units under Highway's
// foreach_target), hence the guard that toggles per target.
#if defined(QUENDRIK_RENDER_BATCHES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUENDRIK_RENDER_BATCHES_INL_H_
#undef QUENDRIK_RENDER_BATCHES_INL_H_
#else
#define QUENDRIK_RENDER_BATCHES_INL_H_
#endif

// kernel.cpp includes the pieces in reading order; this one after lanes-inl.h.

HWY_BEFORE_NAMESPACE();
namespace quendrik {
namespace HWY_NAMESPACE {

// The lanes of vector u that ended within the batch just run, or may have
// (`pendingBits`): those whose last value tested dirty and those whose limit
// fell within it. Each ending is found from the values the batch kept
// (hx, hy: the value j * KERNEL.stretch steps in, for every j up to the last).
// A lane ends in the first stretch whose end value is dirty or that holds
// its limit: every stretch before it held no escape, by the argument at the
// top. That one stretch is run again from its first value, for every
// pending lane at once (each from its own stretch, picked with blends, so
// no branch depends on where a lane ended), testing every value as the
// plain loop does. The pixels that ended are written down and their lanes
// emptied.
template <Iteration IT>
HWY_NOINLINE void settleBatch(D d, Job& job, Lanes& L, int u, uint64_t pendingBits,
                            const double* hx, const double* hy) {
  const size_t N = hn::Lanes(d);
  const V four = hn::Set(d, 4.0);
  const V never = hn::Set(d, static_cast<double>(NEVER_ESCAPES));
  const M pending = lanesOf(d, pendingBits);
  // The lane state already holds the batch's outcome: n after it, c as ever.
  const V n = hn::Sub(hn::Load(d, L.n + u * N), hn::Set(d, KERNEL.batch));
  // Steps before each lane's limit: the value that many steps in is the
  // first the plain loop would not test.
  const V left = hn::Sub(hn::Set(d, static_cast<double>(job.limit)), n);
  // The stretch each lane ends in, and its first value: the first stretch
  // whose kept end value is dirty, or that holds the limit, whichever comes
  // first (the last kept value is a stretch of its own, for a limit there).
  V first = hn::Zero(d), x = first, y = first;
  for (int j = KERNEL.batch / KERNEL.stretch; j >= 0; --j) {
    M ends = hn::Lt(left, hn::Set(d, (j + 1) * KERNEL.stretch));
    if (j < KERNEL.batch / KERNEL.stretch) {
      const size_t end = (size_t(j + 1) * IN_FLIGHT + u) * N;
      const V endMag = magnitude(hn::Load(d, hx + end), hn::Load(d, hy + end));
      ends = hn::Or(ends, hn::Not(hn::Le(endMag, four)));
    }
    const size_t at = (size_t(j) * IN_FLIGHT + u) * N;
    x = hn::IfThenElse(ends, hn::Load(d, hx + at), x);
    y = hn::IfThenElse(ends, hn::Load(d, hy + at), y);
    first = hn::IfThenElse(ends, hn::Set(d, j * KERNEL.stretch), first);
  }
  const V cx = hn::Load(d, L.cx + u * N), cy = hn::Load(d, L.cy + u * N);
  // From the stretch's first value (clean, or the batch's last), every lane
  // meets its ending within KERNEL.stretch steps.
  V k = first;
  // The other lanes may already hold a new pixel: they count as ended.
  M ended = hn::Not(pending);
  V count = hn::Zero(d), mag = count;
  for (int i = 0; i <= KERNEL.stretch; ++i) {
    const V m = magnitude(x, y);
    const M atLimit = hn::AndNot(ended, hn::Eq(left, k));
    const M escaped = hn::AndNot(hn::Or(ended, atLimit), hn::Gt(m, four));
    count = hn::IfThenElse(escaped, hn::Add(n, k), hn::IfThenElse(atLimit, never, count));
    mag = hn::IfThenElse(escaped, m, mag);
    ended = hn::Or(ended, hn::Or(escaped, atLimit));
    if (i < KERNEL.stretch) {
      iterate<IT>(d, x, y, cx, cy);
      k = hn::Add(k, hn::Set(d, 1.0));
    }
  }
  // Every pending lane has ended now.
  HWY_ALIGN double counts[MAX_LANES], mags[MAX_LANES];
  hn::Store(count, d, counts);
  hn::Store(mag, d, mags);
  for (size_t i = 0; i < N; ++i) {
    if (pendingBits >> i & 1) {
      const uint32_t c = static_cast<uint32_t>(counts[i]);
      finish(job, L, u * N + i, c, mags[i], c == NEVER_ESCAPES ? job.limit : c);
    }
  }
}

// Which vectors in flight may run `steps` unchecked: those whose lanes are
// all idle or eligible (|c|^2 <= KERNEL.fastC2), and, for a longer run, strictly
// below their limits after it, as a batch leaves them once its endings are
// settled, so that the checked steps that may follow find every lane short
// of it. False when none may.
inline bool eligibleVectors(D d, const Job& job, const Lanes& L, int steps, bool keeps,
                            bool (&eligible)[IN_FLIGHT]) {
  const size_t N = hn::Lanes(d);
  const V one = hn::Set(d, 1.0);
  const V after = hn::Set(d, static_cast<double>(steps));
  const V limit = hn::Set(d, static_cast<double>(job.limit));
  bool any = false;
  for (int u = 0; u < IN_FLIGHT; ++u) {
    const M idle = hn::Ne(hn::Load(d, L.active + u * N), one);
    M ready = hn::Eq(hn::Load(d, L.fast + u * N), one);
    if (!keeps) ready = hn::And(ready, hn::Lt(hn::Add(hn::Load(d, L.n + u * N), after), limit));
    eligible[u] = hn::AllTrue(d, hn::Or(idle, ready));
    any |= eligible[u];
  }
  return any;
}

// A batch: KERNEL.batch steps with no test for every eligible vector in flight
// (the others stay as they were), keeping the values every KERNEL.stretch steps.
// It always stands: the lanes that escaped or met their limit within it are
// settled from the kept values (settleBatch) and take new pixels, and, with
// cycle detection, so do the lanes found cycling. Returns whether every
// vector ran.
template <Iteration IT>
HWY_NOINLINE bool runBatch(D d, Job& job, Lanes& L, bool detectCycles) {
  const size_t N = hn::Lanes(d);
  bool eligible[IN_FLIGHT];
  if (!eligibleVectors(d, job, L, KERNEL.batch, true, eligible)) return false;
  const V four = hn::Set(d, 4.0);
  const V one = hn::Set(d, 1.0);
  const V steps = hn::Set(d, static_cast<double>(KERNEL.batch));
  const V limit = hn::Set(d, static_cast<double>(job.limit));
  constexpr int KEPT = KERNEL.batch / KERNEL.stretch;  // the index of the last kept value
  HWY_ALIGN double hx[(KEPT + 1) * SLOTS], hy[(KEPT + 1) * SLOTS];
  FLIGHT_LOCALS(d);
  auto load = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) { loadOrbit(d, L, u, zx, zy, cx, cy); };
  WITH_EACH_VECTOR(load);
  auto step = [&](int, V& zx, V& zy, V& cx, V& cy, M&) { iterate<IT>(d, zx, zy, cx, cy); };
  for (int j = 0; j < KEPT; ++j) {
    auto save = [&](int u, V& zx, V& zy, V&, V&, M&) {
      hn::Store(zx, d, hx + (size_t(j) * IN_FLIGHT + u) * N);
      hn::Store(zy, d, hy + (size_t(j) * IN_FLIGHT + u) * N);
    };
    WITH_EACH_VECTOR(save);
    for (int k = 0; k < KERNEL.stretch; ++k) WITH_EACH_VECTOR(step);
  }
  // The new orbits are written down first and the endings settled after,
  // so that no vector is held in a register across those calls.
  bool all = true;
  uint64_t endedBits[IN_FLIGHT] = {}, interiorBits[IN_FLIGHT] = {};
  auto keep = [&](int u, V& zx, V& zy, V&, V&, M&) {
    if (!eligible[u]) {
      all = false;
      return;
    }
    const V after = hn::Add(hn::Load(d, L.n + u * N), steps);
    const M active = hn::Eq(hn::Load(d, L.active + u * N), one);
    const M pending = hn::Or(hn::Not(hn::Le(magnitude(zx, zy), four)),
                             hn::And(active, hn::Ge(after, limit)));
    hn::Store(zx, d, hx + (size_t(KEPT) * IN_FLIGHT + u) * N);
    hn::Store(zy, d, hy + (size_t(KEPT) * IN_FLIGHT + u) * N);
    endedBits[u] = hn::AllFalse(d, pending) ? 0 : maskBits(d, pending);
    if (detectCycles) {
      const M interior = hn::AndNot(pending, hn::And(active, cycled(d, L, u * N, zx, zy, after)));
      interiorBits[u] = hn::AllFalse(d, interior) ? 0 : maskBits(d, interior);
    }
    hn::Store(zx, d, L.zx + u * N);
    hn::Store(zy, d, L.zy + u * N);
    hn::Store(after, d, L.n + u * N);
  };
  WITH_EACH_VECTOR(keep);
  for (int u = 0; u < IN_FLIGHT; ++u) {
    if (endedBits[u] != 0) {
      settleBatch<IT>(d, job, L, u, endedBits[u], hx, hy);
      refillLanes<IT>(d, job, L, u * N);
    }
    if (HWY_UNLIKELY(interiorBits[u] != 0)) settleInterior<IT>(d, job, L, u * N, interiorBits[u]);
  }
  return all;
}

// A longer run, without cycle detection: STEPS steps with no test and no
// values kept, for every eligible vector in flight. It stands for a vector
// only where every lane's last value tests clean (none can meet its limit
// in it); elsewhere the vector is left as it was. Returns whether every
// vector's run stood.
template <Iteration IT, int STEPS>
HWY_NOINLINE bool runLonger(D d, Job& job, Lanes& L) {
  const size_t N = hn::Lanes(d);
  bool eligible[IN_FLIGHT];
  if (!eligibleVectors(d, job, L, STEPS, false, eligible)) return false;
  const V four = hn::Set(d, 4.0);
  const V steps = hn::Set(d, static_cast<double>(STEPS));
  FLIGHT_LOCALS(d);
  auto load = [&](int u, V& zx, V& zy, V& cx, V& cy, M&) { loadOrbit(d, L, u, zx, zy, cx, cy); };
  WITH_EACH_VECTOR(load);
  auto step = [&](int, V& zx, V& zy, V& cx, V& cy, M&) { iterate<IT>(d, zx, zy, cx, cy); };
  for (int k = 0; k < STEPS; ++k) WITH_EACH_VECTOR(step);
  bool all = true;
  auto keep = [&](int u, V& zx, V& zy, V&, V&, M&) {
    if (!eligible[u] || !hn::AllTrue(d, hn::Le(magnitude(zx, zy), four))) {
      all = false;
      return;
    }
    hn::Store(zx, d, L.zx + u * N);
    hn::Store(zy, d, L.zy + u * N);
    hn::Store(hn::Add(hn::Load(d, L.n + u * N), steps), d, L.n + u * N);
  };
  WITH_EACH_VECTOR(keep);
  return all;
}

// `steps` unchecked: a batch, or a longer run (KERNEL.batch times a power of two,
// up to KERNEL.longestRun), each length compiled on its own so that its loop is
// as tight as one of fixed length.
template <Iteration IT>
bool runUnchecked(D d, Job& job, Lanes& L, bool detectCycles, int steps) {
  static_assert(KERNEL.longestRun == 8 * KERNEL.batch, "the lengths below are the runs there are");
  switch (steps) {
    case KERNEL.batch: return runBatch<IT>(d, job, L, detectCycles);
    case 2 * KERNEL.batch: return runLonger<IT, 2 * KERNEL.batch>(d, job, L);
    case 4 * KERNEL.batch: return runLonger<IT, 4 * KERNEL.batch>(d, job, L);
    default: return runLonger<IT, KERNEL.longestRun>(d, job, L);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace quendrik
HWY_AFTER_NAMESPACE();

#endif
