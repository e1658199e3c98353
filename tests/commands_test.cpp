// The interactive commands in process: mouse drags, the history and the back
// key, the iteration keys, the colourings and auxiliary pictures, and how
// handleEvents hands queued events to them.
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "reference.h"
#include "render/surface.h"

namespace {

// The plane point of a column and a row, worked out the way the view maps
// pointer positions: half a step in from the edge, steps over 799 and 599.
double columnX(const ViewBounds& b, uint32_t px) {
  double stepX = (b.xMax - b.xMin) / 799;
  return b.xMin + stepX * 0.5 + px * stepX;
}

double rowY(const ViewBounds& b, uint32_t py) {
  double stepY = (b.yMax - b.yMin) / 599;
  return b.yMax - stepY * 0.5 - py * stepY;
}

// The rectangle a drag gives: it hangs down from the press point and is
// 0.75 times as tall as wide, whatever the vertical motion.
ViewBounds dragBounds(double pressX, double pressY, double releaseX) {
  double d = (releaseX - pressX) * 600 / 800;
  return ViewBounds{pressX, releaseX, pressY - d, pressY};
}

bool sameBounds(const ViewBounds& a, const ViewBounds& b) {
  return a.xMin == b.xMin && a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax;
}

#define EXPECT_BOUNDS(got, want) \
  EXPECT_TRUE(sameBounds(got, want)) << "got " << describe(got) << "\nwant " << describe(want)

enum class Picture { smooth, threeSine, cubic, colourTable };

// The scalar definition of a picture; empty when it equals the view's image,
// else the first differing pixel.
std::string differenceFromReference(Picture picture, const ViewBounds& b, uint32_t limit) {
  Surface want = newImage();
  switch (picture) {
    case Picture::smooth: referenceMandelbrot(want.get(), b, limit, true); break;
    case Picture::threeSine: referenceMandelbrot(want.get(), b, limit, false); break;
    case Picture::cubic: referenceCubicVariant(want.get(), b, limit); break;
    case Picture::colourTable: referenceColorTable(want.get()); break;
  }
  return firstDifference(gView->image, want.get());
}

void drainEvents() {
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
  }
}

// The next queued event without taking it; type 0 when the queue is empty.
SDL_Event peekEvent() {
  SDL_Event e{};
  if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) <= 0) e.type = 0;
  return e;
}

// zoomAt's rectangle: 0.8 of the old width about the point under the pixel,
// 0.64 of the old width tall.
ViewBounds zoomBounds(const ViewBounds& b, uint32_t px, uint32_t py) {
  double x = columnX(b, px);
  double y = rowY(b, py);
  double dx = b.xMax - b.xMin;
  double hx = (dx * 0.8) * 0.5;
  double hy = (0.8 * (dx * 0.8)) * 0.5;
  return ViewBounds{x - hx, x + hx, y - hy, y + hy};
}

void runKeys(const std::vector<SDLKey>& keys) {
  for (SDLKey key : keys) ASSERT_TRUE(runKeyCommand(key, 0, 0)) << key;
}

// ---- Mouse drags --------------------------------------------------------------

struct DragCase {
  const char* name;
  bool pressed;  // false: a release with no press earlier in the run
  uint32_t pressX, pressY, releaseX, releaseY;
};

// Cases that each need a fresh run start one in the fixture's directory.
class FreshRuns : public AppTest {
 protected:
  void restart() {
    stop();
    std::error_code ignored;
    for (int n = 0; n < 8; ++n) {
      std::filesystem::remove("Fractal number " + std::to_string(n) + ".bmp", ignored);
    }
    start();
  }
};

using Drag = FreshRuns;

TEST_F(Drag, ZoomsToTheRectangleDrawsThreeSineColoursRecordsAndSavesIt) {
  const DragCase cases[] = {
      {"rightwards", true, 100, 100, 500, 400},
      {"leftwards", true, 500, 400, 100, 100},
      {"a click without motion", true, 100, 100, 100, 100},
      {"a release with no press in the run", false, 0, 0, 0, 300},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is the first drag of a run.
    if (&c != &cases[0]) restart();
    if (HasFatalFailure()) return;

    double pressX = c.pressed ? columnX(START, c.pressX) : 0.0;
    double pressY = c.pressed ? rowY(START, c.pressY) : 0.0;
    ViewBounds want = dragBounds(pressX, pressY, columnX(START, c.releaseX));

    if (c.pressed) {
      pressCommand(c.pressX, c.pressY);
      EXPECT_EQ(gPressX, pressX);
      EXPECT_EQ(gPressY, pressY);
      // A press only remembers where it was.
      EXPECT_BOUNDS(gView->bounds, START);
      EXPECT_EQ(windowTitle(), "Quendrik v2.0");
    }
    releaseCommand(c.releaseX, c.releaseY);

    EXPECT_EQ(gReleaseX, want.xMax);
    EXPECT_BOUNDS(gView->bounds, want);
    ASSERT_EQ(gView->history.size(), 2u);
    EXPECT_BOUNDS(gView->history[0], START);
    EXPECT_BOUNDS(gView->history[1], want);
    EXPECT_EQ(gMaxIterations, 500u);
    EXPECT_EQ(windowTitle(), "Quendrik v2.0 - Render Finished!");
    EXPECT_EQ(differenceFromReference(Picture::threeSine, want, 500), "");
    EXPECT_EQ(gSnapshotNumber, 1);
    EXPECT_EQ(differenceFromFile("Fractal number 0.bmp"), "");
    EXPECT_FALSE(fileExists("Fractal number 1.bmp"));
  }
}

TEST_F(Drag, BoundsFollowTheDirectionOfTheDrag) {
  // Leftwards turns the picture by half a turn: both extents change sign.
  pressCommand(500, 400);
  releaseCommand(100, 100);
  EXPECT_GT(gView->bounds.xMin, gView->bounds.xMax);
  EXPECT_GT(gView->bounds.yMin, gView->bounds.yMax);
  // A click without motion shows one point.
  pressCommand(300, 200);
  releaseCommand(300, 550);
  EXPECT_EQ(gView->bounds.xMin, gView->bounds.xMax);
  EXPECT_EQ(gView->bounds.yMin, gView->bounds.yMax);
  EXPECT_EQ(gSnapshotNumber, 2);
  EXPECT_TRUE(fileExists("Fractal number 1.bmp"));
}

TEST_F(Drag, SecondDragMapsThePointerThroughTheRectangleOnScreen) {
  pressCommand(100, 100);
  releaseCommand(500, 400);
  ViewBounds first = gView->bounds;
  pressCommand(600, 50);
  releaseCommand(700, 0);
  ViewBounds want = dragBounds(columnX(first, 600), rowY(first, 50), columnX(first, 700));
  EXPECT_BOUNDS(gView->bounds, want);
  ASSERT_EQ(gView->history.size(), 3u);
  EXPECT_BOUNDS(gView->history[2], want);
  EXPECT_EQ(differenceFromFile("Fractal number 1.bmp"), "");
  EXPECT_EQ(gSnapshotNumber, 2);
}

// ---- History and the back key ---------------------------------------------

using History = AppTest;

TEST_F(History, BackStepsThroughTheDraggedRectanglesDownToTheStart) {
  runKeys({SDLK_1});  // a limit other than the start one, which b must keep
  // Rectangles mostly outside the set keep the reference renders cheap.
  pressCommand(20, 20);
  releaseCommand(300, 0);
  ViewBounds first = gView->bounds;
  pressCommand(100, 50);
  releaseCommand(400, 0);
  ViewBounds second = gView->bounds;
  ASSERT_FALSE(sameBounds(first, second));

  struct Step {
    const char* name;
    ViewBounds bounds;
    size_t historyLeft;
    bool comparePicture;
  } steps[] = {
      {"first b redraws the rectangle on screen", second, 2, true},
      {"next b goes to the rectangle before", first, 1, true},
      {"then the start rectangle", START, 0, false},
      {"an empty history redraws what is shown", START, 0, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(runKeyCommand(SDLK_b, 0, 0));
    EXPECT_BOUNDS(gView->bounds, s.bounds);
    EXPECT_EQ(gView->history.size(), s.historyLeft);
    EXPECT_EQ(gMaxIterations, 100u);
    EXPECT_EQ(windowTitle(), "Quendrik v2.0 - Render Finished!");
    if (s.comparePicture) {
      EXPECT_EQ(differenceFromReference(Picture::smooth, s.bounds, 1000), "");
    }
  }
  // p after b draws with the last iteration key's limit, not b's 1000.
  ASSERT_TRUE(runKeyCommand(SDLK_p, 0, 0));
  EXPECT_EQ(differenceFromReference(Picture::threeSine, START, 100), "");
  EXPECT_EQ(gSnapshotNumber, 2);  // b saves nothing
}

TEST_F(History, ZoomKeyLeavesTheHistoryAlone) {
  ASSERT_TRUE(runKeyCommand(SDLK_z, 400, 300));
  ViewBounds want = zoomBounds(START, 400, 300);
  EXPECT_BOUNDS(gView->bounds, want);
  ASSERT_EQ(gView->history.size(), 1u);
  EXPECT_BOUNDS(gView->history[0], START);
  EXPECT_EQ(gMaxIterations, 500u);
  EXPECT_EQ(windowTitle(), "Quendrik v2.0 - Render Finished!");
  EXPECT_EQ(differenceFromReference(Picture::smooth, want, 500), "");
  // So b goes back past the zoom to the start rectangle.
  ASSERT_TRUE(runKeyCommand(SDLK_b, 0, 0));
  EXPECT_BOUNDS(gView->bounds, START);
}

// ---- Key commands -----------------------------------------------------------

using Keys = FreshRuns;

TEST_F(Keys, IterationKeysSetTheLimitAndRedrawSmoothly) {
  struct Case {
    SDLKey key;
    uint32_t limit;
    bool reference;  // the scalar reference is too slow at the high limits
  } cases[] = {
      {SDLK_1, 100, true},     {SDLK_2, 250, false},   {SDLK_3, 500, true},
      {SDLK_4, 1000, false},   {SDLK_5, 2500, false},  {SDLK_6, 5000, false},
      {SDLK_7, 10000, false},
  };
  PixelPacking packing = packingOf(gView->image->format);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ASSERT_TRUE(runKeyCommand(c.key, 0, 0));
    EXPECT_EQ(gMaxIterations, c.limit);
    EXPECT_BOUNDS(gView->bounds, START);
    EXPECT_EQ(gView->history.size(), 1u);
    EXPECT_EQ(windowTitle(), "Quendrik v2.0 - Render Finished!");
    if (c.reference) {
      EXPECT_EQ(differenceFromReference(Picture::smooth, START, c.limit), "");
    } else {
      // The renderer itself equals the reference at every limit (render
      // tests); here the question is which limit and colouring the key used.
      Surface want = newImage();
      renderEscapePicture(Iteration::quadratic, Colouring::smoothGrey,
                          gridFor(START.xMin, START.xMax, START.yMin, START.yMax, 800, 600),
                          c.limit, false, packing, static_cast<uint8_t*>(want->pixels),
                          want->pitch);
      EXPECT_EQ(firstDifference(gView->image, want.get()), "");
    }
  }
  EXPECT_EQ(gSnapshotNumber, 0);
}

TEST_F(Keys, ColouringsAndPicturesUseTheLastLimit) {
  struct Case {
    const char* name;
    std::vector<SDLKey> before;
    SDLKey key;
    Picture picture;
    uint32_t limit;
    const char* title;
  } cases[] = {
      {"m at start", {}, SDLK_m, Picture::smooth, 500, "Quendrik v2.0 - Render Finished!"},
      {"p at start", {}, SDLK_p, Picture::threeSine, 500, "Quendrik v2.0 - Render Finished!"},
      {"t sets no title", {}, SDLK_t, Picture::cubic, 500, "Quendrik v2.0"},
      {"c", {}, SDLK_c, Picture::colourTable, 500, "Quendrik v2.0 - Color Table Finished!"},
      {"p after 7 then 3", {SDLK_7, SDLK_3}, SDLK_p, Picture::threeSine, 500,
       "Quendrik v2.0 - Render Finished!"},
      {"m after 7 then 3", {SDLK_7, SDLK_3}, SDLK_m, Picture::smooth, 500,
       "Quendrik v2.0 - Render Finished!"},
      {"t after 1", {SDLK_1}, SDLK_t, Picture::cubic, 100, "Quendrik v2.0 - Render Finished!"},
      {"p after 1", {SDLK_1}, SDLK_p, Picture::threeSine, 100, "Quendrik v2.0 - Render Finished!"},
      {"c after 1", {SDLK_1}, SDLK_c, Picture::colourTable, 100,
       "Quendrik v2.0 - Color Table Finished!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) restart();
    if (HasFatalFailure()) return;
    runKeys(c.before);
    ASSERT_TRUE(runKeyCommand(c.key, 0, 0));
    EXPECT_EQ(gMaxIterations, c.limit);
    EXPECT_BOUNDS(gView->bounds, START);
    EXPECT_EQ(gView->history.size(), 1u);
    EXPECT_EQ(windowTitle(), c.title);
    EXPECT_EQ(differenceFromReference(c.picture, START, c.limit), "");
  }
}

TEST_F(Keys, OnlyTheCommandKeysAreBound) {
  const SDLKey unbound[] = {SDLK_0, SDLK_8, SDLK_9, SDLK_a, SDLK_x, SDLK_SPACE, SDLK_F1};
  for (SDLKey key : unbound) EXPECT_FALSE(runKeyCommand(key, 0, 0)) << key;
  EXPECT_TRUE(runKeyCommand(SDLK_o, 0, 0));
  EXPECT_EQ(windowTitle(), "Quendrik v2.0");  // o draws nothing
  EXPECT_EQ(gMaxIterations, 500u);
}

// ---- Event dispatch -----------------------------------------------------------

using Dispatch = AppTest;

TEST_F(Dispatch, QueuedCommandKeysRunInOneCall) {
  drainEvents();
  pushKey(SDLK_1);
  pushKey(SDLK_p);
  EXPECT_TRUE(handleEvents());
  EXPECT_EQ(peekEvent().type, 0);
  EXPECT_EQ(gMaxIterations, 100u);
  // p ran after 1: three-sine colours at 100.
  EXPECT_EQ(differenceFromReference(Picture::threeSine, START, 100), "");
}

TEST_F(Dispatch, WhichEventsEndTheCall) {
  struct Case {
    const char* name;
    void (*push)();
    bool endsCall;
  } cases[] = {
      {"o", [] { pushKey(SDLK_o); }, false},
      {"key release", [] { pushKeyUp(SDLK_8); }, false},
      {"focus change",
       [] {
         SDL_Event e{};
         e.type = SDL_ACTIVEEVENT;
         e.active.type = SDL_ACTIVEEVENT;
         e.active.gain = 1;
         e.active.state = SDL_APPINPUTFOCUS;
         SDL_PushEvent(&e);
       },
       false},
      {"user event",
       [] {
         SDL_Event e{};
         e.type = SDL_USEREVENT;
         e.user.type = SDL_USEREVENT;
         SDL_PushEvent(&e);
       },
       false},
      {"8", [] { pushKey(SDLK_8); }, true},
      {"9", [] { pushKey(SDLK_9); }, true},
      {"0", [] { pushKey(SDLK_0); }, true},
      {"a", [] { pushKey(SDLK_a); }, true},
      {"motion", [] { pushMotion(10, 10); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drainEvents();
    ASSERT_TRUE(runKeyCommand(SDLK_3, 0, 0));  // back to 500 between cases
    c.push();
    pushKey(SDLK_1);
    EXPECT_TRUE(handleEvents());
    SDL_Event next = peekEvent();
    if (c.endsCall) {
      EXPECT_EQ(gMaxIterations, 500u);
      EXPECT_EQ(next.type, SDL_KEYDOWN);
      EXPECT_EQ(next.key.keysym.sym, SDLK_1);
      // The loop comes back for it.
      EXPECT_TRUE(handleEvents());
    } else {
      EXPECT_EQ(next.type, 0);
    }
    EXPECT_EQ(gMaxIterations, 100u);
  }
}

TEST_F(Dispatch, ButtonsUseTheirOwnEventsCoordinatesNotThePointer) {
  const Uint8 buttons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT,
                           SDL_BUTTON_WHEELUP, SDL_BUTTON_WHEELDOWN};
  ViewBounds shown = START;
  int32_t snapshot = 0;
  for (Uint8 button : buttons) {
    SCOPED_TRACE(static_cast<int>(button));
    placeMouse(100, 100);
    pushButton(SDL_MOUSEBUTTONDOWN, button, 700, 20);
    pushKey(SDLK_1);
    EXPECT_TRUE(handleEvents());
    EXPECT_EQ(gPressX, columnX(shown, 700));
    EXPECT_EQ(gPressY, rowY(shown, 20));
    EXPECT_BOUNDS(gView->bounds, shown);
    // The button ended the call before the key.
    EXPECT_EQ(peekEvent().type, SDL_KEYDOWN);
    drainEvents();

    placeMouse(500, 400);
    pushButton(SDL_MOUSEBUTTONUP, button, 3, 590);
    pushKey(SDLK_1);
    EXPECT_TRUE(handleEvents());
    ViewBounds want = dragBounds(columnX(shown, 700), rowY(shown, 20), columnX(shown, 3));
    EXPECT_BOUNDS(gView->bounds, want);
    EXPECT_EQ(gSnapshotNumber, snapshot + 1);
    EXPECT_TRUE(fileExists("Fractal number " + std::to_string(snapshot) + ".bmp"));
    EXPECT_EQ(peekEvent().type, SDL_KEYDOWN);
    drainEvents();
    shown = want;
    ++snapshot;
  }
}

// A whole drag queued while a picture was being drawn: by the time the
// queue is read, the pointer is where the button was released.
TEST_F(Dispatch, ADragQueuedDuringARenderZoomsToTheDraggedRectangle) {
  placeMouse(500, 400);
  pushKey(SDLK_1);
  pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 100);
  pushMotion(300, 250);
  pushMotion(500, 400);
  pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 500, 400);
  while (peekEvent().type != 0) EXPECT_TRUE(handleEvents());
  ViewBounds want = dragBounds(columnX(START, 100), rowY(START, 100), columnX(START, 500));
  EXPECT_BOUNDS(gView->bounds, want);
  Surface expected = newImage();
  referenceMandelbrot(expected.get(), want, 100, false);
  EXPECT_EQ(differenceFromFile("Fractal number 0.bmp", expected.get()), "");
}

TEST_F(Dispatch, ZoomKeyZoomsAboutThePointer) {
  placeMouse(200, 450);
  pushKey(SDLK_z);
  EXPECT_TRUE(handleEvents());
  EXPECT_BOUNDS(gView->bounds, zoomBounds(START, 200, 450));
  EXPECT_EQ(gView->history.size(), 1u);
}

// ---- Redrawing and quitting --------------------------------------------------

struct RedrawCase {
  const char* name;
  SDL_Event event;
  bool redraw;
};

SDL_Event eventOfType(Uint8 type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

SDL_Event keyDown(SDLKey key) {
  SDL_Event e = eventOfType(SDL_KEYDOWN);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  return e;
}

// An idle viewer draws the window only when what it shows may have changed:
// after a command, and whenever the window may have been damaged.
TEST_F(Dispatch, EveryEventButPointerMotionHasTheWindowDrawnAgain) {
  SDL_Event gained = eventOfType(SDL_ACTIVEEVENT);
  gained.active.gain = 1;
  gained.active.state = SDL_APPACTIVE;
  SDL_Event press = eventOfType(SDL_MOUSEBUTTONDOWN);
  press.button.button = SDL_BUTTON_LEFT;
  const RedrawCase cases[] = {
      {"pointer motion", eventOfType(SDL_MOUSEMOTION), false},
      {"an expose", eventOfType(SDL_VIDEOEXPOSE), true},
      {"restored from minimised", gained, true},
      {"a command key", keyDown(SDLK_m), true},
      {"the bound key that does nothing", keyDown(SDLK_o), true},
      {"an unbound key", keyDown(SDLK_8), true},
      {"a button press", press, true},
  };
  drawFrame();
  EXPECT_FALSE(gWindowStale);
  for (const RedrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_Event e = c.event;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
    EXPECT_TRUE(handleEvents());
    EXPECT_EQ(gWindowStale, c.redraw);
    drawFrame();
  }
}

// A hang-up (the terminal closed), an interrupt and a termination each end
// the viewer as closing the window does: what is already queued runs first.
TEST_F(FreshRuns, QuitSignalsEndTheLoopAfterTheQueuedCommands) {
  const int signals[] = {SIGHUP, SIGINT, SIGTERM};
  for (int s : signals) {
    SCOPED_TRACE(strsignal(s));
    if (s != signals[0]) restart();
    pushKey(SDLK_1);
    ASSERT_EQ(raise(s), 0);
    EXPECT_FALSE(handleEvents());
    EXPECT_EQ(gMaxIterations, 100u);
    EXPECT_EQ(peekEvent().type, 0);
  }
}

}  // namespace
