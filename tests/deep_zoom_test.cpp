// Zooming past the precision of doubles: drags and the zoom key taken down
// to steps below the smallest normal double, to rectangles of zero width and
// to a single point, with whole pictures all the way, and the back key
// walking every rectangle back to the start.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "reference.h"

namespace {

using DeepZoom = AppTest;

// Every walk below starts with key 1, whose low limit keeps its pictures
// cheap.
const uint32_t LIMIT_OF_1 = referenceKeyLimit(SDLK_1);

// A drag whose snapshot is removed at once.
void dragAndDiscard(int fromX, int fromY, int toX, int toY) {
  drag(fromX, fromY, toX, toY);
  if (::testing::Test::HasFatalFailure()) return;
  // Only the walk matters here, not the thousand snapshots it would leave.
  std::string name = snapshotName(gSnapshotNumber - 1);
  ASSERT_EQ(remove(name.c_str()), 0) << name << " was not saved";
}

void pressKey(SDLKey key) {
  pushKey(key);
  ASSERT_TRUE(handleEvents());
}

// The last column (row) whose sample is not past zero, so that the next
// drag from it to its neighbour keeps zero inside the rectangle.
uint32_t columnBeforeZero() {
  uint32_t best = 0;
  for (uint32_t j = 0; j + 1 < gView->width; ++j) {
    if (gView->pixelToX(j) <= 0.0) best = j;
  }
  return best;
}

uint32_t rowBeforeZero() {
  uint32_t best = 0;
  for (uint32_t i = 0; i < gView->height; ++i) {
    if (gView->pixelToY(i) >= 0.0) best = i;
  }
  return best;
}

// Each drag one column wide shrinks the rectangle 799 times, so about a
// hundred of them about the origin reach steps below the smallest normal
// double, then zero width; the back key must then retrace every one.
TEST_F(DeepZoom, DragsDownToDenormalAndZeroStepsAndBackToTheStart) {
  pressKey(SDLK_1);
  std::vector<ViewBounds> walked;
  bool sawDenormalStep = false;
  int dragsAtZeroWidth = 0;
  for (int n = 0; n < 200 && dragsAtZeroWidth < 3; ++n) {
    uint32_t column = columnBeforeZero();
    uint32_t row = rowBeforeZero();
    dragAndDiscard(static_cast<int>(column), static_cast<int>(row), static_cast<int>(column) + 1,
         static_cast<int>(row));
    if (HasFatalFailure()) return;
    walked.push_back(gView->bounds);
    gView->updateSteps();
    bool denormal = std::fpclassify(gView->stepX) == FP_SUBNORMAL;
    if (denormal && !sawDenormalStep) {
      EXPECT_EQ(differenceFromReference(Picture::threeSine, gView->bounds, LIMIT_OF_1), "")
          << describe(gView->bounds);
    }
    sawDenormalStep = sawDenormalStep || denormal;
    if (gView->bounds.xMin == gView->bounds.xMax) ++dragsAtZeroWidth;
  }
  EXPECT_TRUE(sawDenormalStep) << "the walk never reached a denormal step";
  ASSERT_EQ(dragsAtZeroWidth, 3) << "the walk never reached zero width";
  EXPECT_EQ(differenceFromReference(Picture::threeSine, gView->bounds, LIMIT_OF_1), "")
      << describe(gView->bounds);

  ASSERT_EQ(gView->history.size(), walked.size() + 1);
  for (size_t i = walked.size(); i-- > 0;) {
    pressKey(SDLK_b);
    ASSERT_TRUE(sameBits(gView->bounds, walked[i]))
        << "back " << walked.size() - i << ": " << describe(gView->bounds) << ", want "
        << describe(walked[i]);
  }
  pressKey(SDLK_b);
  EXPECT_TRUE(sameBits(gView->bounds, START)) << describe(gView->bounds);
  EXPECT_TRUE(gView->history.empty());
  pressKey(SDLK_b);  // an empty history keeps the start rectangle
  EXPECT_TRUE(sameBits(gView->bounds, START)) << describe(gView->bounds);
  EXPECT_EQ(differenceFromReference(Picture::smooth, gView->bounds, BACK_LIMIT), "");
}

// The zoom key held long after the rectangle has run out of doubles: zoomAt
// re-centres on the point under the pointer, so the view drifts to a fixed
// point and shrinks until rounding holds it a few units in the last place
// wide. It must stay there, finite and whole, and one back key (the zoom
// records nothing) returns to the start.
TEST_F(DeepZoom, ZoomKeyPastThePrecisionOfDoubles) {
  pressKey(SDLK_1);
  placeMouse(479, 270);
  int zoomsAtTheLimit = 0;
  for (int n = 0; n < 200; ++n) {
    pressKey(SDLK_z);
    if (HasFatalFailure()) return;
    const ViewBounds& b = gView->bounds;
    ASSERT_TRUE(std::isfinite(b.xMin) && std::isfinite(b.xMax) && std::isfinite(b.yMin) &&
                std::isfinite(b.yMax))
        << describe(b);
    double ulp = std::nextafter(std::fabs(b.xMin), INFINITY) - std::fabs(b.xMin);
    if (std::fabs(b.xMax - b.xMin) <= 8 * ulp) ++zoomsAtTheLimit;
  }
  EXPECT_GE(zoomsAtTheLimit, 20) << "the zoom never got down to the last bits: "
                                 << describe(gView->bounds);
  EXPECT_EQ(differenceFromReference(Picture::smooth, gView->bounds, LIMIT_OF_1), "");
  EXPECT_EQ(gView->history.size(), 1u);
  pressKey(SDLK_b);
  EXPECT_TRUE(sameBits(gView->bounds, START)) << describe(gView->bounds);
}

// A click without moving gives a rectangle of one point, drawn whole in
// one colour, kept in the history like any other.
TEST_F(DeepZoom, ClickWithoutMovingDrawsOnePoint) {
  pressKey(SDLK_1);
  dragAndDiscard(250, 300, 250, 300);
  const ViewBounds& b = gView->bounds;
  EXPECT_EQ(b.xMin, b.xMax);
  EXPECT_EQ(b.yMin, b.yMax);
  EXPECT_EQ(differenceFromReference(Picture::threeSine, gView->bounds, LIMIT_OF_1), "");
  uint32_t first = pixelAt(gView->image, 0, 0);
  EXPECT_EQ(pixelAt(gView->image, 799, 599), first);
  EXPECT_EQ(pixelAt(gView->image, 400, 300), first);
  ViewBounds point = gView->bounds;
  dragAndDiscard(0, 0, 799, 599);  // every pixel of a point view is the same point
  EXPECT_TRUE(sameBits(gView->bounds, point)) << describe(gView->bounds);
  pressKey(SDLK_b);
  pressKey(SDLK_b);
  EXPECT_TRUE(sameBits(gView->bounds, point)) << describe(gView->bounds);
  pressKey(SDLK_b);
  EXPECT_TRUE(sameBits(gView->bounds, START)) << describe(gView->bounds);
}

}  // namespace
