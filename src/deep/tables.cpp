// The bilinear tables: for runs of the reference orbit, the linear map that
// carries a small delta across the whole run, with a radius within which
// the map is as good as the steps' own rounding, and proven bounds on what
// it leaves out. Built in the extended exponent (radii of deep pictures are
// far below double's range), from single steps merged pairwise, level by
// level; the levels worth keeping are stored in doubles (and in Fx for
// deep pictures).
//
// A single quadratic step is δ' = 2Z δ + δ^2 + dc: A = 2X, B = 1, left out
// |δ|^2 and 2|X - Z||δ|. A cubic one is δ' = i conj(3Z^2 δ + 3Z δ^2 + δ^3)
// + dc, linear over the reals only: A = the matrix of δ -> i conj(3X^2 δ).
// Two runs merge as A = A2 A1, B = A2 B1 + B2; what each leaves out is
// carried through the other (see merge), so that an entry's bounds hold
// for the exact orbit, whatever the roundings of X, A and B.
#include "deep/inside.h"

namespace {

constexpr double U = 0x1p-53;
// The radius of a single step: the part left out is within 2^-54 of the
// linear part there, below the rounding of the step done one at a time.
constexpr double SINGLE_RADIUS = 0x1p-54;
// Small inflations for the roundings of the bounds' own arithmetic.
const Fx UP = fxOf(1 + 0x1p-44);
const Fx DOWN = fxOf(1 - 0x1p-44);

// An entry while the tables are built: besides the entry, over the points
// strictly inside its run, the largest |Z| (mu) and the largest |δ| for
// inputs within the radius (sigma).
struct Work {
  Entry<Fx> e;
  Fx mu, sigma;
  bool valid;
};

Fx hypotFx(Fx a, Fx b) { return fxSqrt(a * a + b * b); }

Fx normOf(const Fx m[4]) {
  // The largest singular value of [p q; r s]: (|(p+s, q-r)| + |(p-s, q+r)|) / 2,
  // free of the cancellation of the textbook formula.
  Fx n = hypotFx(m[0] + m[3], m[1] - m[2]) + hypotFx(m[0] - m[3], m[1] + m[2]);
  return n * fxOf(0.5) * UP;
}

Fx frobenius(const Fx m[4]) {
  return fxSqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3]) * UP;
}

void product(const Fx a[4], const Fx b[4], Fx out[4]) {
  Fx c[4] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
             a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
  for (int k = 0; k < 4; ++k) out[k] = c[k];
}

Work single(Iteration iteration, const Orbit& orbit, size_t m) {
  Work w{};
  const Fx x = fxOf(orbit.x[m]), y = fxOf(orbit.y[m]), r = orbit.rFx[m];
  const Fx nx = hypotFx(x, y) * UP;
  const Fx zero = fxOf(0), one = fxOf(1);
  Entry<Fx>& e = w.e;
  e.b[0] = one, e.b[1] = zero, e.b[2] = zero, e.b[3] = one;
  e.normB = one;
  e.bError = zero;
  e.truncB = zero;
  if (iteration == Iteration::quadratic) {
    const Fx two = fxOf(2);
    e.a[0] = two * x, e.a[1] = -(two * y), e.a[2] = two * y, e.a[3] = two * x;
    e.normA = two * nx;
    e.aError = two * r * UP;
    e.truncA = one;
    e.radius = fxOf(SINGLE_RADIUS) * e.normA * DOWN;
  } else {
    const Fx three = fxOf(3);
    const Fx wr = three * (x * x - y * y), wi = three * (fxOf(2) * x * y);
    e.a[0] = wi, e.a[1] = wr, e.a[2] = wr, e.a[3] = -wi;
    e.normA = hypotFx(wr, wi) * UP;
    e.aError = (fxOf(16 * U) * nx * nx + three * r * (fxOf(2) * nx + r)) * UP;
    const Fx near = three * (nx + r);
    // radius (near + radius) within 2^-54 of |A| while the radius is below 1.
    e.radius = fxDiv(fxOf(SINGLE_RADIUS) * e.normA, near + one) * DOWN;
    e.truncA = fxSqrt((near + e.radius) * UP);
  }
  w.mu = zero;
  w.sigma = zero;
  w.valid = e.radius.m != 0;
  return w;
}

// The run of w1 followed by that of w2; mid is |X| + r at the point where
// they meet; dc is the largest |dc|.
Work merge(const Work& w1, const Work& w2, Fx mid, Fx dc) {
  const Entry<Fx>&e1 = w1.e, &e2 = w2.e;
  Work w{};
  Entry<Fx>& e = w.e;
  const Fx zero = fxOf(0);
  // Within the first run's radius, the delta where the runs meet is at most
  // a1 |δ| + b1 |dc|, which must be within the second run's radius.
  Fx s1 = (e1.truncA * e1.radius + e1.truncB * dc) * UP;
  Fx a1 = (e1.normA + e1.aError + e1.truncA * s1) * UP;
  Fx b1 = (e1.normB + e1.bError + e1.truncB * s1) * UP;
  Fx room = e2.radius - b1 * dc;
  Fx radius = zero;
  if (room.m > 0) {
    Fx q = fxDiv(room, a1) * DOWN;
    radius = fxMin(e1.radius, q);
  }
  product(e2.a, e1.a, e.a);
  Fx ab[4];
  product(e2.a, e1.b, ab);
  for (int k = 0; k < 4; ++k) e.b[k] = ab[k] + e2.b[k];
  e.normA = normOf(e.a);
  e.normB = normOf(e.b);
  const Fx u4 = fxOf(4 * U);
  e.aError = (e2.normA * e1.aError + e2.aError * a1 +
              u4 * frobenius(e2.a) * frobenius(e1.a)) * UP;
  e.bError = (e2.normA * e1.bError + e2.aError * b1 + e2.bError +
              u4 * (frobenius(e2.a) * frobenius(e1.b) + frobenius(e2.b))) * UP;
  const Fx root = fxSqrt(e2.normA);
  e.truncA = (root * e1.truncA + e2.truncA * a1) * UP;
  e.truncB = (root * e1.truncB + e2.truncA * b1 + e2.truncB) * UP;
  e.radius = radius;
  w.mu = fxMax(fxMax(w1.mu, mid), w2.mu);
  w.sigma = fxMax(fxMax(w1.sigma, (a1 * e1.radius + b1 * dc) * UP), w2.sigma);
  // No point inside the run may escape: |Z| + |δ| below 2 there.
  bool safe = (w.mu + w.sigma) * UP < fxOf(2);
  w.valid = w1.valid && w2.valid && radius.m > 0 && safe;
  if (!w.valid) e.radius = zero;
  return w;
}

// The entry in doubles, B's side scaled by 2^scale (dc by 2^-scale), its
// bounds grown by the roundings to double; radius 0 when out of range.
Entry<double> toDoubles(const Entry<Fx>& f, int64_t scale) {
  Entry<double> d{};
  bool finite = true;
  auto put = [&](Fx v, int64_t k) {
    double x = fxDouble(fxScale(v, k));
    finite = finite && std::isfinite(x);
    return x;
  };
  for (int k = 0; k < 4; ++k) {
    d.a[k] = put(f.a[k], 0);
    d.b[k] = put(f.b[k], scale);
  }
  const double up = 1 + 0x1p-50;
  d.normA = put(f.normA, 0) * up;
  d.normB = put(f.normB, scale) * up;
  // A and B moved by half a unit of each element (or a subnormal's step).
  d.aError = (put(f.aError, 0) + 2 * U * d.normA + 0x1p-1072) * up;
  d.bError = (put(f.bError, scale) + 2 * U * d.normB + 0x1p-1072) * up;
  d.truncA = put(f.truncA, 0) * up;
  d.truncB = put(f.truncB, scale) * up;
  d.radius = put(f.radius, 0) * (1 - 0x1p-50);
  if (!finite || !(d.radius > 0x1p-1000)) d.radius = 0;
  return d;
}

}  // namespace

bool buildTables(Tables& tables, const Orbit& orbit, Iteration iteration, Fx dcLargest,
                 int64_t scale, bool keepFx) {
  tables = Tables{};
  const size_t length = orbit.x.size();
  if (length < 3) return true;
  // Single steps from m = 1 to length - 2, merged in pairs as they are
  // made (the level of single steps is never held: at a limit of 10^6 it
  // would be the largest thing here).
  std::vector<Work> level;
  level.reserve((length - 2) / 2);
  for (size_t m = 1; m + 2 < length; m += 2) {
    Fx z = (hypotFx(fxOf(orbit.x[m + 1]), fxOf(orbit.y[m + 1])) + orbit.rFx[m + 1]) * UP;
    level.push_back(merge(single(iteration, orbit, m), single(iteration, orbit, m + 1), z,
                          dcLargest));
  }
  for (int k = 1; level.size() >= 1; ++k) {
    std::vector<Work> next;
    if (k > 1) {
      const size_t half = size_t(1) << (k - 1);
      if (level.size() < 2) break;
      next.reserve(level.size() / 2);
      for (size_t i = 0; i + 1 < level.size(); i += 2) {
        size_t mid = 1 + (i + 1) * half;
        Fx z = (hypotFx(fxOf(orbit.x[mid]), fxOf(orbit.y[mid])) + orbit.rFx[mid]) * UP;
        next.push_back(merge(level[i], level[i + 1], z, dcLargest));
      }
    } else {
      next.swap(level);
    }
    level.swap(next);
    if (k >= TABLE_FIRST_LEVEL) {
      std::vector<Entry<double>> d;
      d.reserve(level.size());
      for (const Work& w : level) d.push_back(toDoubles(w.e, scale));
      tables.doubles.push_back(std::move(d));
      if (keepFx) {
        std::vector<Entry<Fx>> f;
        f.reserve(level.size());
        for (const Work& w : level) f.push_back(w.e);
        tables.fxs.push_back(std::move(f));
      }
      ++tables.levels;
    }
  }
  return true;
}
