// The path of a zoom movie: keyframes placed among the frames by how far
// each segment goes, and each frame's view and limit between them.
#include "movie/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// One axis of a view, as the plane has it: lo < hi whichever way the
// picture runs.
struct Axis {
  double lo, hi;
  bool reversed;  // the picture runs from hi to lo
};

Axis xAxis(const ViewBounds& b) {
  return b.xMin <= b.xMax ? Axis{b.xMin, b.xMax, false} : Axis{b.xMax, b.xMin, true};
}
Axis yAxis(const ViewBounds& b) {
  return b.yMin <= b.yMax ? Axis{b.yMin, b.yMax, false} : Axis{b.yMax, b.yMin, true};
}

// Below this |ln(ratio)| an axis keeps its extent (its ends differ only by
// the rounding of the bounds) and pans.
constexpr double SAME_EXTENT = 1e-12;

// How far an axis goes between two keyframes: the logarithm of the ratio
// of its extents for a zoom, the distance in extents for a pan.
double axisLength(const Axis& a, const Axis& b) {
  double ea = a.hi - a.lo, eb = b.hi - b.lo;
  if (!(ea > 0) || !(eb > 0)) return 0;
  double zoom = std::fabs(std::log(eb) - std::log(ea));
  double pan = std::fabs(b.lo - a.lo) / std::max(ea, eb);
  return zoom > SAME_EXTENT ? std::max(zoom, pan) : pan;
}

double segmentLength(const ViewRecord& a, const ViewRecord& b) {
  double x = axisLength(xAxis(a.bounds), xAxis(b.bounds));
  double y = axisLength(yAxis(a.bounds), yAxis(b.bounds));
  double length = std::max(x, y);
  return std::isfinite(length) ? length : 0;
}

// The fraction of the way from the smaller extent `small` at s = 0 to the
// larger `large` at s = 1 that an end has come at s, when the extent grows
// by the same factor each step: (R^s - 1) / (R - 1) with R = large / small,
// written so that it neither overflows nor loses the small end's digits.
double zoomFraction(double s, double small, double large) {
  double lnR = std::log(large) - std::log(small);
  if (!(lnR > SAME_EXTENT)) return s;
  return std::exp((s - 1) * lnR) * (std::expm1(-s * lnR) / std::expm1(-lnR));
}

// The axis at t (0 < t < 1) between a and b: worked out from the keyframe
// where the axis is smaller, so that a deep keyframe's digits carry into
// the frames near it.
Axis between(const Axis& a, const Axis& b, double t) {
  double ea = a.hi - a.lo, eb = b.hi - b.lo;
  if (ea <= eb) {
    double f = zoomFraction(t, ea, eb);
    return {a.lo + (b.lo - a.lo) * f, a.hi + (b.hi - a.hi) * f, false};
  }
  double f = zoomFraction(1 - t, eb, ea);
  return {b.lo + (a.lo - b.lo) * f, b.hi + (a.hi - b.hi) * f, false};
}

uint32_t limitBetween(uint32_t a, uint32_t b, double t) {
  if (a == b) return a;
  double l = std::exp(std::log(double(a)) + t * (std::log(double(b)) - std::log(double(a))));
  double rounded = std::nearbyint(l);
  return static_cast<uint32_t>(std::clamp(rounded, 1.0, 4294967295.0));
}

}  // namespace

bool planMovie(const std::vector<ViewRecord>& keys, uint32_t frames, MoviePath& path, char* why,
               size_t whySize) {
  if (keys.size() < MOVIE_KEYS_MIN) {
    snprintf(why, whySize, "a movie wants two keyframes or more (--view or --like), not %zu",
             keys.size());
    return false;
  }
  if (!movieFramesFit(keys.size(), frames)) {
    snprintf(why, whySize, "%u frames for %zu keyframes: want %zu to %u frames", frames,
             keys.size(), keys.size(), MOVIE_FRAMES_MAX);
    return false;
  }
  std::vector<double> lengths(keys.size() - 1);
  for (size_t i = 1; i < keys.size(); ++i) lengths[i - 1] = segmentLength(keys[i - 1], keys[i]);
  path.keys = keys;
  path.keyFrame = placeKeyframes(lengths, frames);
  path.frames = frames;
  path.exactKeys.clear();
  path.precision = 0;
  return true;
}

std::vector<uint32_t> placeKeyframes(const std::vector<double>& lengths, uint32_t frames) {
  size_t n = lengths.size() + 1;
  std::vector<double> reached(n, 0.0);
  for (size_t i = 1; i < n; ++i) reached[i] = reached[i - 1] + lengths[i - 1];
  double total = reached[n - 1];
  // Keyframes that do not move at all share the frames evenly.
  if (!(total > 0) || !std::isfinite(total)) {
    for (size_t i = 0; i < n; ++i) reached[i] = double(i);
    total = double(n - 1);
  }
  std::vector<uint32_t> at(n);
  for (size_t i = 0; i < n; ++i) {
    at[i] = 1 + static_cast<uint32_t>(std::nearbyint(double(frames - 1) * (reached[i] / total)));
  }
  // Each keyframe a frame of its own: at least one frame after the one
  // before, and room left for the ones after; the last is the last frame.
  for (size_t i = 1; i < n; ++i) at[i] = std::max(at[i], at[i - 1] + 1);
  at[n - 1] = frames;
  for (size_t i = n - 1; i-- > 0;) at[i] = std::min(at[i], at[i + 1] - 1);
  return at;
}

size_t movieSegment(const MoviePath& path, uint32_t k) {
  size_t n = path.keys.size();
  size_t i = 0;
  while (i + 2 < n && path.keyFrame[i + 1] <= k) ++i;
  return i;
}

ViewRecord movieFrame(const MoviePath& path, uint32_t k) {
  size_t i = movieSegment(path, k);
  uint32_t first = path.keyFrame[i], last = path.keyFrame[i + 1];
  if (k <= first) return path.keys[i];
  if (k >= last) return path.keys[i + 1];
  const ViewRecord& a = path.keys[i];
  const ViewRecord& b = path.keys[i + 1];
  double t = double(k - first) / double(last - first);
  const ViewRecord& turn = t < 0.5 ? a : b;
  Axis x = between(xAxis(a.bounds), xAxis(b.bounds), t);
  Axis y = between(yAxis(a.bounds), yAxis(b.bounds), t);
  Axis xTurn = xAxis(turn.bounds), yTurn = yAxis(turn.bounds);
  ViewRecord frame = turn;
  frame.bounds.xMin = xTurn.reversed ? x.hi : x.lo;
  frame.bounds.xMax = xTurn.reversed ? x.lo : x.hi;
  frame.bounds.yMin = yTurn.reversed ? y.hi : y.lo;
  frame.bounds.yMax = yTurn.reversed ? y.lo : y.hi;
  frame.limit = limitBetween(a.limit, b.limit, t);
  if (path.precision > 0) {
    DeepView exact;
    if (deepViewOf(movieFrameExact(path, k), path.width, path.height, &exact, nullptr)) {
      frame.bounds = nearestBounds(exact);
    }
  }
  return frame;
}
