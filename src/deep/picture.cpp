// A deep picture: planned once (precision, the exact grid, the reference
// orbit, each column's and row's offset from the reference, the tables),
// then drawn pixel by pixel on every core.
//
// A pixel follows its orbit as z = Z_m + δ (perturbation), from m = 1 and
// δ = dc = c - C, going back to m = 0 with δ = z whenever |z| < |δ| or the
// reference ends (rebasing), and skipping runs of steps by the tables
// while δ is small. Beside δ it carries E >= |δ - δ exact|: every
// rounding of its own, of dc and of the reference, and all the tables
// leave out. A pixel escapes (or not) only when |z| is beyond 2 (or
// within it) by more than the bound, and its smooth grey level is given
// only when every magnitude within the bound has it; otherwise the pixel
// is drawn by the plain MPFR loop. δ is a double, or an Fx (extended
// exponent) while it is below double's range in the deepest pictures.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>

#include "deep/inside.h"

namespace {

constexpr double U = 0x1p-53;
// Deltas below 2^-440 go into the extended exponent, and above 2^-400 back
// out: in doubles, their squares (in every norm) stay far above double's
// smallest normal number. Pictures whose offsets from the reference are
// below 2^-400 have tables in Fx too.
constexpr int64_t INTO_FX = -440;
constexpr int64_t OUT_OF_FX = -400;

struct Tally {
  uint64_t steps = 0, extendedSteps = 0, skipped = 0, skips = 0, extendedSkips = 0, rebases = 0;
  uint64_t mpfrPixels = 0, escapeUnsure = 0, levelUnsure = 0, boundLost = 0;
};

}  // namespace

struct DeepPicture {
  DeepView view;
  uint32_t width = 0, height = 0;
  Iteration iteration = Iteration::quadratic;
  uint32_t limit = 0;
  Colouring colouring = Colouring::smoothGrey;
  DeepOptions options;
  uint32_t precision = 0;
  ExactGrid grid;
  Orbit orbit;
  Tables tables;
  std::vector<Fx> dcx, dcy;            // each column's and row's offset
  std::vector<double> dcxs, dcys;      // the same times 2^-scale
  bool extended = false;
  int64_t scale = 0;
  DeepPlanInfo info{};
  std::atomic<uint64_t> counters[10] = {};
};

namespace {

template <class R>
R num(double v);
template <>
double num<double>(double v) {
  return v;
}
template <>
Fx num<Fx>(double v) {
  return fxOf(v);
}

template <class R>
R fromFx(Fx v);
template <>
double fromFx<double>(Fx v) {
  return fxDouble(v);
}
template <>
Fx fromFx<Fx>(Fx v) {
  return v;
}

bool isFx(double) { return false; }
bool isFx(Fx) { return true; }

// A pixel's offset from the reference, as its steps add it (step) and as
// the tables' B multiplies it (table: times 2^-scale in doubles), each with
// a bound on its error.
template <class R>
struct Offset {
  R x, y, error, norm;
  R tx, ty, tError, tNorm;
};

template <class R>
struct State {
  R dx, dy, e;  // δ and its error bound
  size_t m;
  uint32_t n;
  R nd;  // at least |δ|
};

enum class Outcome { escaped, interior, escapeUnsure, levelUnsure, boundLost, toFx, toDouble };

struct Result {
  Outcome outcome;
  uint32_t count;
  double magnitude;
};

template <class R>
const Entry<R>* tableEntry(const Tables& t, int level, size_t i);
template <>
const Entry<double>* tableEntry<double>(const Tables& t, int level, size_t i) {
  const std::vector<Entry<double>>& l = t.doubles[level];
  return i < l.size() ? &l[i] : nullptr;
}
template <>
const Entry<Fx>* tableEntry<Fx>(const Tables& t, int level, size_t i) {
  const std::vector<Entry<Fx>>& l = t.fxs[level];
  return i < l.size() ? &l[i] : nullptr;
}

// |(x, y)| and at least as much: in doubles, the most an underflowing
// square can lose is below 2^-510.
double normUp(double x, double y) { return sqrt(x * x + y * y) * (1 + 0x1p-50) + 0x1p-510; }
Fx normUp(Fx x, Fx y) { return fxSqrt(x * x + y * y) * fxOf(1 + 0x1p-50); }

// A norm computed to nearest, made at least the exact one (as normUp).
double upFrom(double n) { return n * (1 + 0x1p-50) + 0x1p-510; }
Fx upFrom(Fx n) { return n * fxOf(1 + 0x1p-50); }

int64_t exponentOf(double d) { return d == 0 ? FX_ZERO_EXPONENT : fxOf(d).e; }
int64_t exponentOf(Fx f) { return f.m == 0 ? FX_ZERO_EXPONENT : f.e; }

// Whether every magnitude in [lo, hi] has the same smooth grey level
// under smoothGreyColour: its mu = count - log2(log(sqrt(m))) moves over
// a short stretch that holds no multiple of 90 (where |sin| turns) and no
// step of 255 |sin|, with room for libm's last-place errors.
bool levelCertain(uint32_t count, double lo, double hi) {
  auto mu = [&](double m) { return count - log(log(sqrt(m))) / log(2.0); };
  double margin = 1e-6 + count * 0x1p-50;
  double a = mu(hi) - margin, b = mu(lo) + margin;
  if (!(a <= b) || floor(a / 90) != floor(b / 90)) return false;
  double va = 255 * fabs(sin(a * DEGREE)), vb = 255 * fabs(sin(b * DEGREE));
  double vMargin = 5 * margin + 1e-9;
  return floor(std::min(va, vb) - vMargin) == floor(std::max(va, vb) + vMargin);
}

template <class R>
Result runPixel(const DeepPicture& p, State<R>& s, const Offset<R>& dc, Tally& t) {
  const Orbit& o = p.orbit;
  const size_t last = o.x.size() - 1;
  const R u = num<R>(U), up = num<R>(1 + 0x1p-44), two = num<R>(2);
  const R floor = num<R>(isFx(u) ? 0.0 : 0x1p-1066);
  const R errorScale = num<R>(p.options.errorScale);
  const bool fxMode = isFx(u);
  const bool quadratic = p.iteration == Iteration::quadratic;
  const int topLevel = TABLE_FIRST_LEVEL + p.tables.levels - 1;
  for (;;) {
    // The escape test on z = Z_m + δ.
    R X = num<R>(o.x[s.m]), Y = num<R>(o.y[s.m]);
    R Rm = fxMode ? fromFx<R>(o.rFx[s.m]) : num<R>(o.r[s.m]);
    const R zx = X + s.dx, zy = Y + s.dy;
    const R nzLow = fxSqrt(zx * zx + zy * zy);
    R nz = upFrom(nzLow);
    if (!(s.e < num<R>(0.5))) {
      return Result{Outcome::boundLost, 0, 0};
    }
    const R spread = (s.e + Rm) * up * errorScale;
    const R hi = (nz * num<R>(1 + 5 * U) + spread) * up;
    const R lo = (nzLow * num<R>(1 - 5 * U) - spread) * num<R>(1 - 0x1p-44);
    // Bounds on the exact |z|^2 where it escapes.
    double low = 0, high = 0;
    bool escaped = lo > two;
    if (escaped) {
      double l = fxDouble(lo), h = fxDouble(hi);
      low = l * l * (1 - 0x1p-48), high = h * h * (1 + 0x1p-48);
    } else if (!(hi <= two)) {
      // Too near |z| = 2 to tell: |z|^2 - 4 again, as |Z|^2 - 4 (from
      // MPFR) + 2 Re(conj Z δ) + |δ|^2, whose error scales with δ.
      const R nd = s.nd, nX = normUp(X, Y);
      const R ex = fromFx<R>(o.excess[s.m]);
      const R q = ex + two * (X * s.dx + Y * s.dy) + (s.dx * s.dx + s.dy * s.dy);
      // (In doubles, the excess's own rounding there too.)
      const R err = (fromFx<R>(o.excessError[s.m]) + num<R>(fxMode ? 0.0 : 0x1p-1073) + two * (Rm * nd + nX * s.e + Rm * s.e) +
                     two * nd * s.e + s.e * s.e) * errorScale +
                    num<R>(8 * U) * (fxAbs(ex) + two * nX * nd + nd * nd + fxAbs(q));
      const R qlo = q - err * up, qhi = q + err * up;
      if (num<R>(0) < qlo) {
        escaped = true;
        low = (4 + fxDouble(qlo)) * (1 - 0x1p-48);
        high = (4 + fxDouble(qhi)) * (1 + 0x1p-48);
      } else if (!(qhi <= num<R>(0))) {
        return Result{Outcome::escapeUnsure, 0, 0};
      }
    }
    if (escaped) {
      double x = fxDouble(zx), y = fxDouble(zy);
      double m = std::min(std::max(x * x + y * y, low), high);
      if (p.colouring == Colouring::smoothGrey && !levelCertain(s.n, low, high)) {
        return Result{Outcome::levelUnsure, 0, 0};
      }
      return Result{Outcome::escaped, s.n, m};
    }
    R nd = s.nd;
    // Rebasing: back to the orbit's start when z is nearer 0 than δ, or at
    // the orbit's last point.
    if (s.m == last || nz < nd) {
      // z again, with the low part of Z_m: X_m + δ cancels where Z_m is
      // near -δ, and then X_m's rounding would swamp z.
      const R before = nz;
      s.dx = zx + num<R>(o.lowX[s.m]);
      s.dy = zy + num<R>(o.lowY[s.m]);
      nz = normUp(s.dx, s.dy);
      s.e = (s.e + fromFx<R>(o.lowR[s.m]) + num<R>(fxMode ? 0.0 : 0x1p-1073) +
             u * (nz + before) * two) * up + floor;
      s.m = 0;
      nd = s.nd = nz;
      X = Y = Rm = num<R>(0);  // Z_0 = 0, exactly
      ++t.rebases;
    }
    // The extended exponent, in and out.
    // (|δ| below 2^-440 where its square is below 2^-880.)
    if (!fxMode && fxDouble(s.dx * s.dx + s.dy * s.dy) < 0x1p-880) {
      return Result{Outcome::toFx, 0, 0};
    }
    // A run of steps by the tables, the longest that holds.
    bool skipped = false;
    if (s.m >= 1 && p.tables.levels > 0 && (!fxMode || !p.tables.fxs.empty())) {
      size_t from = s.m - 1;
      int k = topLevel;
      while (k >= TABLE_FIRST_LEVEL && (from & ((size_t(1) << k) - 1)) != 0) --k;
      const R in = nd + s.e;
      for (; k >= TABLE_FIRST_LEVEL; --k) {
        uint64_t steps = uint64_t(1) << k;
        if (steps > uint64_t(p.limit - s.n)) continue;
        size_t i = from >> k;
        const Entry<R>* entry = tableEntry<R>(p.tables, k - TABLE_FIRST_LEVEL, i);
        if (entry == nullptr || !(in <= entry->radius) || !(num<R>(0) < entry->radius)) continue;
        const Entry<R>& e = *entry;
        R nx = e.a[0] * s.dx + e.a[1] * s.dy + (e.b[0] * dc.tx + e.b[1] * dc.ty);
        R ny = e.a[2] * s.dx + e.a[3] * s.dy + (e.b[2] * dc.tx + e.b[3] * dc.ty);
        R dcIn = dc.tNorm + dc.tError;
        R trunc = e.truncA * in + e.truncB * dcIn;
        R nn = normUp(nx, ny);
        R bound = e.normA * s.e + e.aError * in + e.normB * dc.tError + e.bError * dcIn +
                  trunc * trunc + num<R>(8 * U) * (e.normA * nd + e.normB * dc.tNorm) +
                  u * nn * two;
        s.dx = nx;
        s.dy = ny;
        s.nd = nn;
        s.e = bound * up + floor;
        s.m += steps;
        s.n += static_cast<uint32_t>(steps);
        t.skipped += steps;
        ++t.skips;
        if (fxMode) ++t.extendedSkips;
        skipped = true;
        break;
      }
    }
    if (!skipped) {
      R nx, ny, bound;
      if (quadratic) {
        // δ' = (2Z + δ) δ + dc
        const R px = X * two + s.dx, py = Y * two + s.dy;
        const R np = normUp(px, py);
        // A result that may fall below doubles' safe range (after a rebase,
        // where Z_0 = 0, or where Z passes by 0) is made in Fx.
        if (!fxMode && exponentOf(np * nd) < INTO_FX) return Result{Outcome::toFx, 0, 0};
        const R ep = u * np + Rm * two + s.e;
        nx = px * s.dx - py * s.dy;
        ny = px * s.dy + py * s.dx;
        bound = np * s.e + ep * (nd + s.e) + num<R>(3 * U) * np * nd;
      } else {
        // δ' = i conj(δ (3 Z (Z + δ) + δ^2)) + dc
        const R nX = normUp(X, Y);
        const R ea = Rm + s.e + u * nz;
        const R g1x = X * zx - Y * zy, g1y = X * zy + Y * zx;
        const R ng1 = normUp(g1x, g1y);
        const R eg1 = nX * ea + nz * Rm + Rm * ea + num<R>(3 * U) * nX * nz;
        const R three = num<R>(3);
        const R g2x = g1x * three, g2y = g1y * three;
        const R hx = s.dx * s.dx - s.dy * s.dy, hy = two * s.dx * s.dy;
        const R eh = two * nd * s.e + s.e * s.e + num<R>(3 * U) * nd * nd;
        const R gx = g2x + hx, gy = g2y + hy;
        const R ng = normUp(gx, gy);
        if (!fxMode && exponentOf(ng * nd) < INTO_FX) return Result{Outcome::toFx, 0, 0};
        const R eg = three * eg1 + u * three * ng1 * two + eh + u * ng;
        const R wx = s.dx * gx - s.dy * gy, wy = s.dx * gy + s.dy * gx;
        nx = wy;
        ny = wx;
        bound = nd * eg + ng * s.e + s.e * eg + num<R>(3 * U) * nd * ng;
      }
      nx = nx + dc.x;
      ny = ny + dc.y;
      const R nn = normUp(nx, ny);
      s.dx = nx;
      s.dy = ny;
      s.nd = nn;
      s.e = (bound + dc.error + u * nn) * up + floor;
      ++s.m;
      ++s.n;
      ++t.steps;
      if (fxMode) ++t.extendedSteps;
    }
    if (s.n == p.limit) return Result{Outcome::interior, 0, 0};
    // Out of the extended exponent only after a step, so that every switch
    // between the two makes progress.
    if (fxMode && exponentOf(s.dx * s.dx + s.dy * s.dy) > 2 * OUT_OF_FX) {
      return Result{Outcome::toDouble, 0, 0};
    }
  }
}

DeepPixel mpfrFallback(const DeepPicture& p, uint32_t j, uint32_t i) {
  mpq_t q;
  mpq_init(q);
  mpfr_t cx, cy;
  mpfr_inits2(p.precision, cx, cy, nullptr);
  exactColumn(q, p.grid, j);
  mpfr_set_q(cx, q, MPFR_RNDN);
  exactRow(q, p.grid, i);
  mpfr_set_q(cy, q, MPFR_RNDN);
  DeepPixel d = mpfrLoop(p.iteration, cx, cy, p.limit);
  mpfr_clears(cx, cy, nullptr);
  mpq_clear(q);
  return d;
}

DeepPixel drawPixel(const DeepPicture& p, uint32_t j, uint32_t i, Tally& t) {
  if (p.limit == 0) return DeepPixel{NEVER_ESCAPES, 0};
  Result r{Outcome::boundLost, 0, 0};
  {
    const Fx fx = p.dcx[j], fy = p.dcy[i];
    Offset<double> dd;
    dd.x = fxDouble(fx), dd.y = fxDouble(fy);
    dd.norm = normUp(dd.x, dd.y);
    // Without squares, which underflow for the offsets of deep pictures.
    dd.error = U * (fabs(dd.x) + fabs(dd.y)) * (1 + 0x1p-50) + 0x1p-1072;
    dd.tx = p.dcxs[j], dd.ty = p.dcys[i];
    dd.tNorm = normUp(dd.tx, dd.ty);
    dd.tError = U * (fabs(dd.tx) + fabs(dd.ty)) * (1 + 0x1p-50) + 0x1p-1072;
    Offset<Fx> df;
    df.x = fx, df.y = fy;
    df.norm = normUp(fx, fy);
    df.error = fxOf(U * (1 + 0x1p-49)) * df.norm;
    df.tx = df.x, df.ty = df.y, df.tNorm = df.norm, df.tError = df.error;
    bool inFx = fxLess(df.norm, fxOf(1, INTO_FX));
    State<double> sd{dd.x, dd.y, dd.error, 1, 0, dd.norm};
    State<Fx> sf{df.x, df.y, df.error, 1, 0, df.norm};
    for (uint64_t switches = 0; switches <= 4 * uint64_t(p.limit) + 16; ++switches) {
      if (inFx) {
        r = runPixel(p, sf, df, t);
        if (r.outcome != Outcome::toDouble) break;
        double x = fxDouble(sf.dx), y = fxDouble(sf.dy);
        double e = (fxDouble(sf.e) + U * (fabs(x) + fabs(y))) * (1 + 0x1p-50) + 0x1p-1072;
        sd = State<double>{x, y, e, sf.m, sf.n, normUp(x, y)};
        inFx = false;
      } else {
        r = runPixel(p, sd, dd, t);
        if (r.outcome != Outcome::toFx) break;
        sf = State<Fx>{fxOf(sd.dx), fxOf(sd.dy), fxOf(sd.e), sd.m, sd.n,
                       normUp(fxOf(sd.dx), fxOf(sd.dy))};
        inFx = true;
      }
    }
    if (r.outcome == Outcome::escaped) return DeepPixel{r.count, r.magnitude};
    if (r.outcome == Outcome::interior) return DeepPixel{NEVER_ESCAPES, 0};
  }
  ++t.mpfrPixels;
  if (r.outcome == Outcome::escapeUnsure) ++t.escapeUnsure;
  if (r.outcome == Outcome::levelUnsure) ++t.levelUnsure;
  if (r.outcome == Outcome::boundLost) ++t.boundLost;
  return mpfrFallback(p, j, i);
}

}  // namespace

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// c - C for an exact c and the reference's C, rounded once.
Fx offsetOf(const mpq_t c, const mpq_t reference) {
  mpq_t d;
  mpq_init(d);
  mpq_sub(d, c, reference);
  mpfr_t f;
  mpfr_init2(f, 53);
  mpfr_set_q(f, d, MPFR_RNDN);
  long e = 0;
  double m = mpfr_get_d_2exp(&e, f, MPFR_RNDN);
  mpfr_clear(f);
  mpq_clear(d);
  return fxOf(m, e);
}

struct DrawJob {
  DeepPicture* picture;
  uint64_t first;
  uint32_t count;
  uint32_t* counts;
  double* magnitudes;
};

constexpr uint32_t PIXELS_PER_TASK = 16;

void drawTask(uint32_t index, void* context) {
  DrawJob& job = *static_cast<DrawJob*>(context);
  DeepPicture& p = *job.picture;
  Tally t;
  uint32_t from = index * PIXELS_PER_TASK;
  uint32_t to = std::min(job.count, from + PIXELS_PER_TASK);
  for (uint32_t k = from; k < to; ++k) {
    uint64_t pixel = job.first + k;
    uint32_t j = static_cast<uint32_t>(pixel % p.width);
    uint32_t i = static_cast<uint32_t>(pixel / p.width);
    DeepPixel d = drawPixel(p, j, i, t);
    job.counts[k] = d.count;
    job.magnitudes[k] = d.magnitude;
  }
  const uint64_t sums[10] = {t.steps,   t.extendedSteps, t.skipped,     t.skips,
                             t.extendedSkips, t.rebases,  t.mpfrPixels, t.escapeUnsure,
                             t.levelUnsure,   t.boundLost};
  for (int c = 0; c < 10; ++c) {
    if (sums[c] != 0) p.counters[c].fetch_add(sums[c], std::memory_order_relaxed);
  }
}

}  // namespace

DeepPicture* planDeepPicture(const DeepView& view, uint32_t width, uint32_t height,
                             Iteration iteration, uint32_t limit, Colouring colouring,
                             const DeepOptions& options, std::string* why) {
  if (width < 2 || height < 2) {
    if (why != nullptr) *why = "a picture is at least 2x2 pixels";
    return nullptr;
  }
  DeepPicture* p = new (std::nothrow) DeepPicture;
  if (p == nullptr) {
    if (why != nullptr) *why = "no memory for the picture";
    return nullptr;
  }
  p->view = view;
  p->width = width;
  p->height = height;
  p->iteration = iteration;
  p->limit = limit;
  p->colouring = colouring;
  p->options = options;
  p->precision = deepPrecision(view, width, height, limit) + options.extraBits;
  makeExactGrid(p->grid, view, width, height);
  // The reference: the view's centre (or the one asked for).
  mpq_t cx, cy, t;
  mpq_inits(cx, cy, t, nullptr);
  if (options.ownReference) {
    setNumber(cx, options.referenceX);
    setNumber(cy, options.referenceY);
  } else {
    setRational(cx, view.xMin);
    setRational(t, view.xMax);
    mpq_add(cx, cx, t);
    setRational(cy, view.yMin);
    setRational(t, view.yMax);
    mpq_add(cy, cy, t);
    mpq_set_ui(t, 1, 2);
    mpq_mul(cx, cx, t);
    mpq_mul(cy, cy, t);
  }
  // The orbit at the picture's precision.
  mpq_t rx, ry;
  mpq_inits(rx, ry, nullptr);
  Fx largest = fxOf(0);
  auto start = std::chrono::steady_clock::now();
  {
    mpfr_t fx, fy;
    mpfr_inits2(p->precision, fx, fy, nullptr);
    mpfr_set_q(fx, cx, MPFR_RNDN);
    mpfr_set_q(fy, cy, MPFR_RNDN);
    mpfr_get_q(rx, fx);
    mpfr_get_q(ry, fy);
    computeOrbit(p->orbit, iteration, fx, fy, limit);
    mpfr_clears(fx, fy, nullptr);
  }
  p->info.referenceMs = millisecondsSince(start);
  // Each column's and row's offset from the reference, rounded once; the
  // largest.
  p->dcx.resize(width);
  p->dcy.resize(height);
  Fx largestX = fxOf(0), largestY = fxOf(0);
  for (uint32_t j = 0; j < width; ++j) {
    exactColumn(t, p->grid, j);
    p->dcx[j] = offsetOf(t, rx);
    largestX = fxMax(largestX, fxAbs(p->dcx[j]));
  }
  for (uint32_t i = 0; i < height; ++i) {
    exactRow(t, p->grid, i);
    p->dcy[i] = offsetOf(t, ry);
    largestY = fxMax(largestY, fxAbs(p->dcy[i]));
  }
  mpq_clears(cx, cy, t, rx, ry, nullptr);
  // The largest |dc| exact: the rounded ones grown by their rounding.
  largest = fxSqrt(largestX * largestX + largestY * largestY) * fxOf(1 + 0x1p-48);
  p->extended = largest.m != 0 && largest.e < OUT_OF_FX;
  p->scale = p->extended ? largest.e : 0;
  p->dcxs.resize(width);
  p->dcys.resize(height);
  for (uint32_t j = 0; j < width; ++j) p->dcxs[j] = fxDouble(fxScale(p->dcx[j], -p->scale));
  for (uint32_t i = 0; i < height; ++i) p->dcys[i] = fxDouble(fxScale(p->dcy[i], -p->scale));

  start = std::chrono::steady_clock::now();
  if (options.approximate) {
    buildTables(p->tables, p->orbit, iteration, largest, p->scale, p->extended);
  }
  p->info.tablesMs = millisecondsSince(start);
  p->info.precision = p->precision;
  p->info.orbitLength = p->orbit.x.size();
  p->info.referenceEscaped = p->orbit.escaped;
  const Orbit& o = p->orbit;
  p->info.orbitBytes =
      (o.x.capacity() + o.y.capacity() + o.r.capacity() + o.lowX.capacity() + o.lowY.capacity()) *
          sizeof(double) +
      (o.lowR.capacity() + o.rFx.capacity() + o.excess.capacity() + o.excessError.capacity()) *
          sizeof(Fx);
  uint64_t tableBytes = 0;
  for (const auto& l : p->tables.doubles) tableBytes += l.capacity() * sizeof(Entry<double>);
  for (const auto& l : p->tables.fxs) tableBytes += l.capacity() * sizeof(Entry<Fx>);
  p->info.tableBytes = tableBytes;
  p->info.extendedRange = p->extended;
  return p;
}

void freeDeepPicture(DeepPicture* picture) {
  if (picture == nullptr) return;
  clearExactGrid(picture->grid);
  delete picture;
}

DeepPlanInfo deepPlanInfo(const DeepPicture* picture) { return picture->info; }

DeepCounters deepCounters(const DeepPicture* p) {
  uint64_t c[10];
  for (int k = 0; k < 10; ++k) c[k] = p->counters[k].load(std::memory_order_relaxed);
  return DeepCounters{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]};
}

void drawDeepSpan(DeepPicture* picture, uint64_t first, uint32_t count, uint32_t* counts,
                  double* magnitudes) {
  DrawJob job{picture, first, count, counts, magnitudes};
  parallelFor((count + PIXELS_PER_TASK - 1) / PIXELS_PER_TASK, drawTask, &job);
}

void drawDeepRows(DeepPicture* picture, uint32_t firstRow, uint32_t rows, uint32_t* counts,
                  double* magnitudes) {
  drawDeepSpan(picture, uint64_t(firstRow) * picture->width,
               static_cast<uint32_t>(uint64_t(rows) * picture->width), counts, magnitudes);
}
