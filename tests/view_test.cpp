// The view: mapping of pixels to the plane, zoom about a pixel, history.
#include <gtest/gtest.h>

#include "view/view.h"

namespace {

class ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SDL_Init(0); }
  static void TearDownTestSuite() { SDL_Quit(); }
  FractalView view{1.0, -2.0, 1.0, -1.0};
};

void expectBounds(const ViewBounds& got, double xMin, double xMax, double yMin, double yMax) {
  EXPECT_EQ(got.xMin, xMin);
  EXPECT_EQ(got.xMax, xMax);
  EXPECT_EQ(got.yMin, yMin);
  EXPECT_EQ(got.yMax, yMax);
}

TEST_F(ViewTest, StartsWithTheStartRectangleInItsHistory) {
  EXPECT_EQ(view.width, 800u);
  EXPECT_EQ(view.height, 600u);
  expectBounds(view.bounds, -2.0, 1.0, -1.0, 1.0);
  ASSERT_EQ(view.history.size(), 1u);
  expectBounds(view.history[0], -2.0, 1.0, -1.0, 1.0);
  ASSERT_NE(view.image, nullptr);
  EXPECT_EQ(view.image->w, 800);
  EXPECT_EQ(view.image->h, 600);
  EXPECT_EQ(view.image->format->BytesPerPixel, 4);
  EXPECT_EQ(view.image->format->Rmask, 0x000000FFu);
  EXPECT_EQ(view.image->format->Amask, 0xFF000000u);
  view.updateSteps();
  EXPECT_EQ(view.stepX, 3.0 / 799);
  EXPECT_EQ(view.stepY, 2.0 / 599);
}

TEST_F(ViewTest, MapsPixelsToTheCentresOfTheirSamples) {
  struct Case {
    uint32_t px, py;
    double x, y;
  } cases[] = {
      {0, 0, -2 + 0.5 * (3.0 / 799), 1 - 0.5 * (2.0 / 599)},
      {1, 1, -2 + 0.5 * (3.0 / 799) + 1 * (3.0 / 799), 1 - 0.5 * (2.0 / 599) - 1 * (2.0 / 599)},
      {799, 599, -2 + 0.5 * (3.0 / 799) + 799 * (3.0 / 799),
       1 - 0.5 * (2.0 / 599) - 599 * (2.0 / 599)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view.pixelToX(c.px), c.x) << c.px;
    EXPECT_EQ(view.pixelToY(c.py), c.y) << c.py;
  }
  // Steps are worked out afresh from the bounds, never trusted.
  view.stepX = 99;
  view.stepY = 99;
  EXPECT_EQ(view.pixelToX(0), -2 + 0.5 * (3.0 / 799));
}

TEST_F(ViewTest, ZoomKeepsThePointUnderThePixelAndTakesItsHeightFromTheWidth) {
  double x = -2 + (3.0 / 799) * 0.5 + 400 * (3.0 / 799);
  double y = 1 - (2.0 / 599) * 0.5 - 300 * (2.0 / 599);
  view.zoomAt(400, 300, 0.8);
  double hx = (3.0 * 0.8) * 0.5, hy = (0.8 * (3.0 * 0.8)) * 0.5;
  expectBounds(view.bounds, x - hx, x + hx, y - hy, y + hy);

  // The second zoom takes its height from the first one's width (2.4), not
  // from its height (1.92).
  double dx = (x + hx) - (x - hx);
  double step = dx / 799, stepY = (2 * hy) / 599;
  double x2 = (x - hx) + step * 0.5 + 400 * step;
  double y2 = (y + hy) - stepY * 0.5 - 300 * stepY;
  double hx2 = (dx * 0.8) * 0.5, hy2 = (0.8 * (dx * 0.8)) * 0.5;
  view.zoomAt(400, 300, 0.8);
  expectBounds(view.bounds, x2 - hx2, x2 + hx2, y2 - hy2, y2 + hy2);
  EXPECT_EQ(view.history.size(), 1u);
}

TEST_F(ViewTest, ZeroWidthBoundsMapEveryColumnToOnePoint) {
  view.bounds = {0.25, 0.25, -0.5, -0.5};
  for (uint32_t px : {0u, 1u, 400u, 799u}) {
    EXPECT_EQ(view.pixelToX(px), 0.25);
    EXPECT_EQ(view.pixelToY(px), -0.5);
  }
  EXPECT_EQ(view.stepX, 0.0);
  EXPECT_EQ(view.stepY, 0.0);
}

TEST_F(ViewTest, MirroredBoundsRunTheGridBackwards) {
  view.bounds = {1.0, -2.0, 1.0, -1.0};
  EXPECT_EQ(view.pixelToX(0), 1.0 + (-3.0 / 799) * 0.5);
  EXPECT_GT(view.pixelToX(0), view.pixelToX(1));
  EXPECT_LT(view.pixelToY(0), view.pixelToY(1));
}

TEST_F(ViewTest, HistoryIsAStack) {
  ViewBounds a{-1, 0, -0.5, 0.5}, b{0, 0.5, 0, 0.25};
  view.bounds = a;
  view.pushHistory();
  view.bounds = b;
  view.pushHistory();
  view.bounds = ViewBounds{9, 9, 9, 9};
  view.popHistory();
  expectBounds(view.bounds, b.xMin, b.xMax, b.yMin, b.yMax);
  view.popHistory();
  expectBounds(view.bounds, a.xMin, a.xMax, a.yMin, a.yMax);
  view.popHistory();
  expectBounds(view.bounds, -2.0, 1.0, -1.0, 1.0);
  EXPECT_TRUE(view.history.empty());
  // An empty history changes nothing.
  view.bounds = b;
  view.popHistory();
  expectBounds(view.bounds, b.xMin, b.xMax, b.yMin, b.yMax);
  EXPECT_TRUE(view.history.empty());
}

TEST_F(ViewTest, PushThenPopLeavesBoundsAndHistoryAsTheyWere) {
  ViewBounds before = view.bounds;
  view.pushHistory();
  view.popHistory();
  expectBounds(view.bounds, before.xMin, before.xMax, before.yMin, before.yMax);
  EXPECT_EQ(view.history.size(), 1u);
}

}  // namespace
