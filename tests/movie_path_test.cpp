// The path of a zoom movie in process: the keyframes are frames, the ends
// exact; each axis zooms by one factor a frame about a point that stays in
// its place on the screen, or pans at one speed; the frames are shared by
// how far each segment zooms; limits move geometrically; a turn happens at
// a segment's middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "movie/path.h"

namespace {

ViewRecord view(double x0, double x1, double y0, double y1, uint32_t limit = 500) {
  return ViewRecord{{x0, x1, y0, y1}, limit, Iteration::quadratic, Colouring::smoothGrey};
}

bool sameBits(const ViewRecord& a, const ViewRecord& b) {
  return memcmp(&a.bounds, &b.bounds, sizeof a.bounds) == 0 && a.limit == b.limit &&
         a.iteration == b.iteration && a.colouring == b.colouring;
}

std::string text(const ViewRecord& r) {
  char line[256];
  snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g limit %u", r.bounds.xMin, r.bounds.xMax,
           r.bounds.yMin, r.bounds.yMax, r.limit);
  return line;
}

const ViewRecord START_VIEW = view(-2, 1, -1, 1);
// The boundary view the benchmark zooms into, and a view 2^40 times deeper.
const ViewRecord BOUNDARY = view(-0.7473, -0.7447, 0.0988, 0.1007, 2000);
const ViewRecord DEEP = view(-0.74364085, -0.74364085 + 3 * 0x1p-40, 0.13182733,
                             0.13182733 + 2 * 0x1p-40, 5000);

struct PathCase {
  const char* name;
  std::vector<ViewRecord> keys;
  std::vector<uint32_t> frames;
};

const PathCase PATHS[] = {
    {"zoom in", {START_VIEW, BOUNDARY}, {2, 3, 7, 300}},
    {"zoom out", {BOUNDARY, START_VIEW}, {2, 5, 64}},
    {"deep", {START_VIEW, DEEP}, {2, 30, 1000}},
    {"pan", {START_VIEW, view(-1, 2, -1, 1)}, {2, 10}},
    {"turned", {START_VIEW, view(1, -2, -1, 1, 800)}, {2, 9}},
    {"three", {START_VIEW, BOUNDARY, view(-0.7460, -0.7434, 0.0988, 0.1007, 100)}, {3, 4, 50}},
    {"standing still", {START_VIEW, START_VIEW, START_VIEW}, {3, 7}},
    {"back and forth", {START_VIEW, BOUNDARY, START_VIEW, DEEP}, {4, 5, 300}},
};

TEST(MoviePath, EveryKeyframeIsAFrameBitForBitAndTheEndsAreTheFirstAndLast) {
  for (const PathCase& c : PATHS) {
    for (uint32_t frames : c.frames) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(frames) + " frames");
      MoviePath path;
      char why[200] = "";
      ASSERT_TRUE(planMovie(c.keys, frames, path, why, sizeof why)) << why;
      ASSERT_EQ(path.keyFrame.size(), c.keys.size());
      EXPECT_EQ(path.keyFrame.front(), 1u);
      EXPECT_EQ(path.keyFrame.back(), frames);
      for (size_t i = 0; i < c.keys.size(); ++i) {
        if (i > 0) {
          EXPECT_LT(path.keyFrame[i - 1], path.keyFrame[i]) << "keyframe " << i;
        }
        ViewRecord got = movieFrame(path, path.keyFrame[i]);
        EXPECT_TRUE(sameBits(got, c.keys[i]))
            << "keyframe " << i << " at frame " << path.keyFrame[i] << ": " << text(got)
            << ", want " << text(c.keys[i]);
      }
      for (uint32_t k = 1; k <= frames; ++k) {
        ViewRecord f = movieFrame(path, k);
        ASSERT_TRUE(std::isfinite(f.bounds.xMin) && std::isfinite(f.bounds.xMax) &&
                    std::isfinite(f.bounds.yMin) && std::isfinite(f.bounds.yMax) &&
                    f.bounds.xMin != f.bounds.xMax && f.bounds.yMin != f.bounds.yMax)
            << "frame " << k << ": " << text(f);
      }
    }
  }
}

// Within a segment the extents shrink by one factor a frame, and the
// point each axis zooms about stays at the same place in the picture.
TEST(MoviePath, EachAxisZoomsByOneFactorAFrameAboutAPointThatStaysPut) {
  struct ZoomCase {
    const char* name;
    ViewRecord a, b;
  } zooms[] = {{"in", START_VIEW, BOUNDARY}, {"out", BOUNDARY, START_VIEW},
               {"deep", START_VIEW, DEEP}, {"x only", START_VIEW, view(-1, 0.5, -1, 1)}};
  for (const ZoomCase& z : zooms) {
    SCOPED_TRACE(z.name);
    const uint32_t frames = 41;
    MoviePath path;
    char why[200] = "";
    ASSERT_TRUE(planMovie({z.a, z.b}, frames, path, why, sizeof why)) << why;
    for (int axis = 0; axis < 2; ++axis) {
      double lo0 = axis ? z.a.bounds.yMin : z.a.bounds.xMin, hi0 = axis ? z.a.bounds.yMax : z.a.bounds.xMax;
      double lo1 = axis ? z.b.bounds.yMin : z.b.bounds.xMin, hi1 = axis ? z.b.bounds.yMax : z.b.bounds.xMax;
      double e0 = hi0 - lo0, e1 = hi1 - lo1;
      double factor = std::pow(e1 / e0, 1.0 / (frames - 1));
      // The fixed point's place across the picture, 0 at lo and 1 at hi.
      double place = 0;
      if (e0 != e1) place = ((lo1 - e1 / e0 * lo0) / (1 - e1 / e0) - lo0) / e0;
      double before = e0;
      for (uint32_t k = 2; k <= frames; ++k) {
        ViewRecord f = movieFrame(path, k);
        double lo = axis ? f.bounds.yMin : f.bounds.xMin, hi = axis ? f.bounds.yMax : f.bounds.xMax;
        double e = hi - lo;
        // As near as doubles round the ends: a few units in their last
        // place, as a share of the extent.
        double ulp = std::nextafter(std::fabs(lo), INFINITY) - std::fabs(lo);
        double near = 4 * ulp / e + 1e-12;
        EXPECT_NEAR(e / before, factor, near * factor) << "axis " << axis << ", frame " << k;
        if (e0 != e1) {
          double p = (lo1 - e1 / e0 * lo0) / (1 - e1 / e0);
          EXPECT_NEAR((p - lo) / e, place, near) << "axis " << axis << ", frame " << k;
        }
        before = e;
      }
    }
  }
}

TEST(MoviePath, AnAxisThatKeepsItsExtentPansAtOneSpeed) {
  MoviePath path;
  char why[200] = "";
  ViewRecord to = view(-1, 2, -1.5, 0.5);
  ASSERT_TRUE(planMovie({START_VIEW, to}, 13, path, why, sizeof why)) << why;
  for (uint32_t k = 1; k <= 13; ++k) {
    ViewRecord f = movieFrame(path, k);
    double t = (k - 1) / 12.0;
    EXPECT_DOUBLE_EQ(f.bounds.xMin, -2 + t) << "frame " << k;
    EXPECT_DOUBLE_EQ(f.bounds.yMax, 1 - 0.5 * t) << "frame " << k;
    EXPECT_DOUBLE_EQ(f.bounds.xMax - f.bounds.xMin, 3) << "frame " << k;
  }
}

// A segment that zooms twice as far (in factors) gets twice the frames.
TEST(MoviePath, FramesAreSharedBySegmentsByHowFarEachZooms) {
  struct ShareCase {
    double first, second;  // each segment's zoom
    uint32_t frames, middle;
  } shares[] = {{1024, 32, 301, 1 + 200}, {32, 1024, 301, 1 + 100}, {2, 2, 11, 6},
                {1024, 1.0 + 1e-15, 10, 9}};
  for (const ShareCase& s : shares) {
    SCOPED_TRACE(std::to_string(s.first) + " then " + std::to_string(s.second));
    ViewRecord a = view(-2, 1, -1, 1);
    ViewRecord b = view(-2, -2 + 3 / s.first, -1, -1 + 2 / s.first);
    ViewRecord c = view(-2, -2 + 3 / (s.first * s.second), -1, -1 + 2 / (s.first * s.second));
    MoviePath path;
    char why[200] = "";
    ASSERT_TRUE(planMovie({a, b, c}, s.frames, path, why, sizeof why)) << why;
    EXPECT_EQ(path.keyFrame[1], s.middle);
  }
}

// A segment goes as far as its farther axis, and an axis as far as the
// larger of its zoom (|ln(extent ratio)|) and its pan (the distance its
// low end moves, in extents): a segment that zooms a little and pans far,
// or moves in y alone, gets the frames its pan is worth, not one or two.
TEST(MoviePath, ASegmentIsAsLongAsItsFartherAxisZoomOrPan) {
  auto axisLength = [](double a0, double a1, double b0, double b1) {
    double ea = a1 - a0, eb = b1 - b0;
    double zoom = std::fabs(std::log(eb / ea)), pan = std::fabs(b0 - a0) / std::max(ea, eb);
    return std::max(zoom, pan);
  };
  auto length = [&](const ViewRecord& a, const ViewRecord& b) {
    return std::max(axisLength(a.bounds.xMin, a.bounds.xMax, b.bounds.xMin, b.bounds.xMax),
                    axisLength(a.bounds.yMin, a.bounds.yMax, b.bounds.yMin, b.bounds.yMax));
  };
  struct LengthCase {
    const char* name;
    ViewRecord middle;
  } cases[] = {
      // 1.1 times closer, and 30 of its widths to the right.
      {"a little zoom, a far pan", view(88, 88 + 3 / 1.1, -1, -1 + 2 / 1.1)},
      // x as it was, y 10 of its heights up.
      {"in y alone", view(-2, 1, 19, 21)},
      // A far pan in y and a little zoom in x.
      {"a little zoom in x, a far pan in y", view(-2, -2 + 3 / 1.05, 39, 41)},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    ViewRecord last = c.middle;
    double side = (last.bounds.xMax - last.bounds.xMin) / 1024;
    last.bounds.xMax = last.bounds.xMin + side;
    last.bounds.yMax = last.bounds.yMin + side * 2 / 3;
    const uint32_t frames = 301;
    double first = length(START_VIEW, c.middle), second = length(c.middle, last);
    uint32_t want = 1 + uint32_t(std::nearbyint((frames - 1) * (first / (first + second))));
    MoviePath path;
    char why[200] = "";
    ASSERT_TRUE(planMovie({START_VIEW, c.middle, last}, frames, path, why, sizeof why)) << why;
    EXPECT_EQ(path.keyFrame[1], want) << first << " then " << second;
  }
}

TEST(MoviePath, LimitsMoveGeometricallyRoundedAndTheTurnComesAtTheMiddle) {
  ViewRecord from = view(-2, 1, -1, 1, 100);
  ViewRecord to = view(0.5, -1, 0.5, -0.5, 10000);  // both axes turned round
  to.iteration = Iteration::cubic;
  to.colouring = Colouring::cubicTable;
  MoviePath path;
  char why[200] = "";
  ASSERT_TRUE(planMovie({from, to}, 5, path, why, sizeof why)) << why;
  const uint32_t limits[] = {100, 316, 1000, 3162, 10000};
  for (uint32_t k = 1; k <= 5; ++k) {
    ViewRecord f = movieFrame(path, k);
    EXPECT_EQ(f.limit, limits[k - 1]) << "frame " << k;
    bool turned = k >= 3;  // t = 1/2 at frame 3
    EXPECT_EQ(f.bounds.xMin > f.bounds.xMax, turned) << "frame " << k << ": " << text(f);
    EXPECT_EQ(f.bounds.yMin > f.bounds.yMax, turned) << "frame " << k << ": " << text(f);
    EXPECT_EQ(f.iteration, turned ? Iteration::cubic : Iteration::quadratic) << "frame " << k;
    EXPECT_EQ(f.colouring, turned ? Colouring::cubicTable : Colouring::smoothGrey);
  }
  // Rounded to the nearest, up as well as down: 100 to 200 in five frames
  // is 100, 118.92, 141.42, 168.18, 200.
  ViewRecord low = view(-2, 1, -1, 1, 100), high = view(-1, 0, -0.5, 0.5, 200);
  ASSERT_TRUE(planMovie({low, high}, 5, path, why, sizeof why)) << why;
  const uint32_t rounded[] = {100, 119, 141, 168, 200};
  for (uint32_t k = 1; k <= 5; ++k) {
    EXPECT_EQ(movieFrame(path, k).limit, rounded[k - 1]) << "frame " << k;
  }
}

TEST(MoviePath, TooFewKeyframesOrFramesAreRefusedWithTheReason) {
  struct Refusal {
    std::vector<ViewRecord> keys;
    uint32_t frames;
    const char* says;
  } refusals[] = {
      {{}, 10, "two keyframes or more"},
      {{START_VIEW}, 10, "two keyframes or more"},
      {{START_VIEW, BOUNDARY}, 1, "1 frames for 2 keyframes"},
      {{START_VIEW, BOUNDARY, START_VIEW}, 2, "2 frames for 3 keyframes"},
      {{START_VIEW, BOUNDARY}, MOVIE_FRAMES_MAX + 1, "want 2 to"},
  };
  for (const Refusal& r : refusals) {
    MoviePath path;
    char why[200] = "";
    EXPECT_FALSE(planMovie(r.keys, r.frames, path, why, sizeof why));
    EXPECT_NE(strstr(why, r.says), nullptr) << why;
  }
}

}  // namespace
