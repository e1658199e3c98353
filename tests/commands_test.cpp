// The interactive commands in process: mouse drags, the history, the back
// and zoom keys, the iteration keys, the colourings and auxiliary pictures,
// and how handleEvents hands queued events to them.
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "reference.h"
#include "render/surface.h"

namespace {

bool sameBounds(const ViewBounds& a, const ViewBounds& b) {
  return a.xMin == b.xMin && a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax;
}

#define EXPECT_BOUNDS(got, want) \
  EXPECT_TRUE(sameBounds(got, want)) << "got " << describe(got) << "\nwant " << describe(want)

// The next queued event without taking it; type 0 when the queue is empty.
SDL_Event peekEvent() {
  SDL_Event e{};
  if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) <= 0) e.type = 0;
  return e;
}

void runKeys(const std::vector<SDLKey>& keys) {
  for (SDLKey key : keys) ASSERT_TRUE(runKeyCommand(key, 0, 0)) << key;
}

// The limit key 1 sets, which many cases below use.
const uint32_t LIMIT_OF_1 = referenceKeyLimit(SDLK_1);

// ---- Mouse drags --------------------------------------------------------------

// Which way a rectangle's extent runs: xMin below xMax (yMin below yMax),
// above it (the picture turned by half a turn), or one point.
enum class Extent { forwards, backwards, onePoint };

Extent extentOf(double min, double max) {
  return min < max ? Extent::forwards : min > max ? Extent::backwards : Extent::onePoint;
}

struct DragCase {
  const char* name;
  bool pressed;  // false: a release with no press earlier in the run
  uint32_t pressX, pressY, releaseX, releaseY;
  Extent extent;  // of the new rectangle, along x and y alike
};

// Cases that each need a fresh run start one in the fixture's directory.
class FreshRuns : public AppTest {
 protected:
  void restart() {
    stop();
    std::error_code ignored;
    for (int n = 0; n < 8; ++n) std::filesystem::remove(snapshotName(n), ignored);
    start();
  }
};

using Drag = FreshRuns;

TEST_F(Drag, ZoomsToTheRectangleDrawsThreeSineColoursRecordsAndSavesIt) {
  const DragCase cases[] = {
      {"rightwards", true, 100, 100, 500, 400, Extent::forwards},
      // A drag to the left turns the picture by half a turn.
      {"leftwards", true, 500, 400, 100, 100, Extent::backwards},
      {"a click without motion", true, 100, 100, 100, 100, Extent::onePoint},
      // Only the horizontal motion counts.
      {"straight down", true, 300, 200, 300, 550, Extent::onePoint},
      // From the point (0, 0), to the left of column 0's point.
      {"a release with no press in the run", false, 0, 0, 0, 300, Extent::backwards},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is the first drag of a run.
    if (&c != &cases[0]) restart();
    if (HasFatalFailure()) return;

    double pressX = c.pressed ? referenceColumnX(START, c.pressX) : 0.0;
    double pressY = c.pressed ? referenceRowY(START, c.pressY) : 0.0;
    ViewBounds want = referenceDrag(pressX, pressY, referenceColumnX(START, c.releaseX));

    if (c.pressed) {
      pressCommand(c.pressX, c.pressY);
      EXPECT_EQ(gPressX, pressX);
      EXPECT_EQ(gPressY, pressY);
      // A press only remembers where it was.
      EXPECT_BOUNDS(gView->bounds, START);
      EXPECT_EQ(windowTitle(), TITLE);
    }
    releaseCommand(c.releaseX, c.releaseY);

    EXPECT_EQ(gReleaseX, want.xMax);
    EXPECT_BOUNDS(gView->bounds, want);
    EXPECT_EQ(extentOf(gView->bounds.xMin, gView->bounds.xMax), c.extent);
    EXPECT_EQ(extentOf(gView->bounds.yMin, gView->bounds.yMax), c.extent);
    ASSERT_EQ(gView->history.size(), 2u);
    EXPECT_BOUNDS(gView->history[0], START);
    EXPECT_BOUNDS(gView->history[1], want);
    EXPECT_EQ(gMaxIterations, FIRST_LIMIT);
    EXPECT_EQ(windowTitle(), TITLE_RENDERED);
    EXPECT_EQ(differenceFromReference(Picture::threeSine, want, FIRST_LIMIT), "");
    EXPECT_EQ(gSnapshotNumber, 1);
    EXPECT_EQ(differenceFromFile(snapshotName(0)), "");
    EXPECT_FALSE(fileExists(snapshotName(1)));
  }
}

// The window holds the pointer during a drag, so a button may come up
// beyond any edge: it counts where it was released, a release left of the
// window being a left drag like any other.
TEST_F(Drag, AReleaseOffTheWindowCountsWhereItWasMade) {
  struct Release {
    int x, y;
    Extent extent;
  };
  const Release releases[] = {
      {-1, 300, Extent::backwards},   {-200, 300, Extent::backwards},
      {800, 300, Extent::forwards},   {1200, 300, Extent::forwards},
      {500, -50, Extent::forwards},   {500, 700, Extent::forwards},
      {-200, -50, Extent::backwards}, {1200, 900, Extent::forwards},
  };
  for (const Release& r : releases) {
    SCOPED_TRACE(testing::Message() << "released at " << r.x << ", " << r.y);
    if (&r != &releases[0]) restart();
    if (HasFatalFailure()) return;
    // The event's 16 bits, as SDL delivers a position off the window.
    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 400, 300);
    ASSERT_TRUE(handleEvents());
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, static_cast<Uint16>(r.x), static_cast<Uint16>(r.y));
    ASSERT_TRUE(handleEvents());
    ViewBounds want = referenceDrag(referenceColumnX(START, 400), referenceRowY(START, 300),
                                    referenceColumnX(START, r.x));
    EXPECT_BOUNDS(gView->bounds, want);
    EXPECT_EQ(extentOf(gView->bounds.xMin, gView->bounds.xMax), r.extent);
    EXPECT_EQ(differenceFromFile(snapshotName(0),
                                 referencePicture(Picture::threeSine, want, FIRST_LIMIT).get()),
              "");
  }
}

TEST_F(Drag, SecondDragMapsThePointerThroughTheRectangleOnScreen) {
  pressCommand(100, 100);
  releaseCommand(500, 400);
  ViewBounds first = gView->bounds;
  pressCommand(600, 50);
  releaseCommand(700, 0);
  ViewBounds want = referenceDrag(referenceColumnX(first, 600), referenceRowY(first, 50),
                                  referenceColumnX(first, 700));
  EXPECT_BOUNDS(gView->bounds, want);
  ASSERT_EQ(gView->history.size(), 3u);
  EXPECT_BOUNDS(gView->history[2], want);
  EXPECT_EQ(differenceFromFile(snapshotName(1)), "");
  EXPECT_EQ(gSnapshotNumber, 2);
}

// ---- History, the back key and the zoom key ------------------------------------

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
    EXPECT_EQ(gMaxIterations, LIMIT_OF_1);
    EXPECT_EQ(windowTitle(), TITLE_RENDERED);
    if (s.comparePicture) {
      EXPECT_EQ(differenceFromReference(Picture::smooth, s.bounds, BACK_LIMIT), "");
    }
  }
  // p after b draws with the last iteration key's limit, not b's.
  ASSERT_TRUE(runKeyCommand(SDLK_p, 0, 0));
  EXPECT_EQ(differenceFromReference(Picture::threeSine, START, LIMIT_OF_1), "");
  EXPECT_EQ(gSnapshotNumber, 2);  // b saves nothing
}

using Zoom = FreshRuns;

// Key z, run as a command given the pointer and as a key read from the
// queue with the pointer where SDL says it is.
TEST_F(Zoom, KeyZoomsAboutThePointerAndLeavesTheHistoryAlone) {
  struct Case {
    const char* name;
    uint32_t pointerX, pointerY;
    bool queued;
  } cases[] = {
      {"the command, given the pointer", 400, 300, false},
      {"the key from the queue", 200, 450, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) restart();
    if (HasFatalFailure()) return;
    if (c.queued) {
      placeMouse(c.pointerX, c.pointerY);
      pushKey(SDLK_z);
      EXPECT_TRUE(handleEvents());
    } else {
      ASSERT_TRUE(runKeyCommand(SDLK_z, c.pointerX, c.pointerY));
    }
    ViewBounds want = referenceZoom(START, c.pointerX, c.pointerY);
    EXPECT_BOUNDS(gView->bounds, want);
    ASSERT_EQ(gView->history.size(), 1u);
    EXPECT_BOUNDS(gView->history[0], START);
    EXPECT_EQ(gMaxIterations, FIRST_LIMIT);
    EXPECT_EQ(windowTitle(), TITLE_RENDERED);
    EXPECT_EQ(differenceFromReference(Picture::smooth, want, FIRST_LIMIT), "");
    // So b goes back past the zoom to the start rectangle.
    ASSERT_TRUE(runKeyCommand(SDLK_b, 0, 0));
    EXPECT_BOUNDS(gView->bounds, START);
  }
}

// ---- Key commands -----------------------------------------------------------

using Keys = FreshRuns;

TEST_F(Keys, IterationKeysSetTheLimitAndRedrawSmoothly) {
  struct Case {
    SDLKey key;
    bool reference;  // the scalar reference is too slow at the high limits
  } cases[] = {
      {SDLK_1, true},  {SDLK_2, false}, {SDLK_3, true},  {SDLK_4, false},
      {SDLK_5, false}, {SDLK_6, false}, {SDLK_7, false},
  };
  PixelPacking packing = packingOf(gView->image->format);
  for (const Case& c : cases) {
    uint32_t limit = referenceKeyLimit(c.key);
    SCOPED_TRACE(limit);
    ASSERT_TRUE(runKeyCommand(c.key, 0, 0));
    EXPECT_EQ(gMaxIterations, limit);
    EXPECT_BOUNDS(gView->bounds, START);
    EXPECT_EQ(gView->history.size(), 1u);
    EXPECT_EQ(windowTitle(), TITLE_RENDERED);
    if (c.reference) {
      EXPECT_EQ(differenceFromReference(Picture::smooth, START, limit), "");
    } else {
      // The renderer itself equals the reference at every limit (render
      // tests); here the question is which limit and colouring the key used.
      Surface want = newImage();
      renderEscapePicture(Iteration::quadratic, Colouring::smoothGrey,
                          gridFor(START.xMin, START.xMax, START.yMin, START.yMax,
                                  WINDOW_WIDTH, WINDOW_HEIGHT),
                          limit, false, packing, static_cast<uint8_t*>(want->pixels),
                          want->pitch);
      EXPECT_EQ(firstDifference(gView->image, want.get()), "");
    }
  }
  EXPECT_EQ(gSnapshotNumber, 0);
}

// The limit is the last number key's, or the first one until a number key
// is pressed.
TEST_F(Keys, ColouringsAndPicturesUseTheLastLimit) {
  struct Case {
    const char* name;
    std::vector<SDLKey> before;
    SDLKey key;
    Picture picture;
    const char* title;
  } cases[] = {
      {"m at start", {}, SDLK_m, Picture::smooth, TITLE_RENDERED},
      {"p at start", {}, SDLK_p, Picture::threeSine, TITLE_RENDERED},
      {"t sets no title", {}, SDLK_t, Picture::cubic, TITLE},
      {"c", {}, SDLK_c, Picture::colourTable, TITLE_COLOUR_TABLE},
      {"p after 7 then 3", {SDLK_7, SDLK_3}, SDLK_p, Picture::threeSine, TITLE_RENDERED},
      {"m after 7 then 3", {SDLK_7, SDLK_3}, SDLK_m, Picture::smooth, TITLE_RENDERED},
      {"t after 1", {SDLK_1}, SDLK_t, Picture::cubic, TITLE_RENDERED},
      {"p after 1", {SDLK_1}, SDLK_p, Picture::threeSine, TITLE_RENDERED},
      {"c after 1", {SDLK_1}, SDLK_c, Picture::colourTable, TITLE_COLOUR_TABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) restart();
    if (HasFatalFailure()) return;
    uint32_t limit = c.before.empty() ? FIRST_LIMIT : referenceKeyLimit(c.before.back());
    runKeys(c.before);
    ASSERT_TRUE(runKeyCommand(c.key, 0, 0));
    EXPECT_EQ(gMaxIterations, limit);
    EXPECT_BOUNDS(gView->bounds, START);
    EXPECT_EQ(gView->history.size(), 1u);
    EXPECT_EQ(windowTitle(), c.title);
    EXPECT_EQ(differenceFromReference(c.picture, START, limit), "");
  }
}

TEST_F(Keys, OnlyTheCommandKeysAreBound) {
  const SDLKey unbound[] = {SDLK_0, SDLK_8, SDLK_9, SDLK_a, SDLK_x, SDLK_SPACE, SDLK_F1};
  for (SDLKey key : unbound) EXPECT_FALSE(runKeyCommand(key, 0, 0)) << key;
  EXPECT_TRUE(runKeyCommand(SDLK_o, 0, 0));
  EXPECT_EQ(windowTitle(), TITLE);  // o draws nothing
  EXPECT_EQ(gMaxIterations, FIRST_LIMIT);
}

// ---- Event dispatch -----------------------------------------------------------

using Dispatch = AppTest;

TEST_F(Dispatch, QueuedCommandKeysRunInOneCall) {
  drainEvents();
  pushKey(SDLK_1);
  pushKey(SDLK_p);
  EXPECT_TRUE(handleEvents());
  EXPECT_EQ(peekEvent().type, 0);
  EXPECT_EQ(gMaxIterations, LIMIT_OF_1);
  // p ran after 1: three-sine colours at 1's limit.
  EXPECT_EQ(differenceFromReference(Picture::threeSine, START, LIMIT_OF_1), "");
}

// What the display loop does with an event of each kind: whether it ends
// handleEvents' call, leaving what follows queued for the next one, and
// whether the window is drawn again after it. An idle viewer draws the
// window only when what it shows may have changed: after a command, and
// whenever the window may have been damaged.
struct EventCase {
  const char* name;
  SDL_Event event;
  bool endsCall;
  bool redraw;
};

const EventCase EVENTS[] = {
    {"o, the bound key that does nothing", keyEvent(SDLK_o), false, true},
    {"a command key", keyEvent(SDLK_m), false, true},
    {"key release", keyEvent(SDLK_8, false), false, true},
    {"focus change", activeEvent(1, SDL_APPINPUTFOCUS), false, true},
    {"restored from minimised", activeEvent(1, SDL_APPACTIVE), false, true},
    {"an expose", eventOfType(SDL_VIDEOEXPOSE), false, true},
    {"user event", eventOfType(SDL_USEREVENT), false, true},
    {"8", keyEvent(SDLK_8), true, true},
    {"9", keyEvent(SDLK_9), true, true},
    {"0", keyEvent(SDLK_0), true, true},
    {"a", keyEvent(SDLK_a), true, true},
    {"a button press", buttonEvent(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0), true, true},
    {"pointer motion", motionEvent(10, 10), true, false},
};

TEST_F(Dispatch, WhichEventsEndTheCall) {
  const uint32_t limitOf3 = referenceKeyLimit(SDLK_3);
  for (const EventCase& c : EVENTS) {
    SCOPED_TRACE(c.name);
    drainEvents();
    ASSERT_TRUE(runKeyCommand(SDLK_3, 0, 0));  // back to 3's limit between cases
    ASSERT_NO_FATAL_FAILURE(pushEvent(c.event));
    ASSERT_NO_FATAL_FAILURE(pushKey(SDLK_1));
    EXPECT_TRUE(handleEvents());
    SDL_Event next = peekEvent();
    if (c.endsCall) {
      EXPECT_EQ(gMaxIterations, limitOf3);
      EXPECT_EQ(next.type, SDL_KEYDOWN);
      EXPECT_EQ(next.key.keysym.sym, SDLK_1);
      // The loop comes back for it.
      EXPECT_TRUE(handleEvents());
    } else {
      EXPECT_EQ(next.type, 0);
    }
    EXPECT_EQ(gMaxIterations, LIMIT_OF_1);
  }
}

TEST_F(Dispatch, EveryEventButPointerMotionHasTheWindowDrawnAgain) {
  drawFrame();
  EXPECT_FALSE(gWindowStale);
  for (const EventCase& c : EVENTS) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(pushEvent(c.event));
    EXPECT_TRUE(handleEvents());
    EXPECT_EQ(gWindowStale, c.redraw);
    drawFrame();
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
    EXPECT_EQ(gPressX, referenceColumnX(shown, 700));
    EXPECT_EQ(gPressY, referenceRowY(shown, 20));
    EXPECT_BOUNDS(gView->bounds, shown);
    // The button ended the call before the key.
    EXPECT_EQ(peekEvent().type, SDL_KEYDOWN);
    drainEvents();

    placeMouse(500, 400);
    pushButton(SDL_MOUSEBUTTONUP, button, 3, 590);
    pushKey(SDLK_1);
    EXPECT_TRUE(handleEvents());
    ViewBounds want = referenceDrag(referenceColumnX(shown, 700), referenceRowY(shown, 20),
                                    referenceColumnX(shown, 3));
    EXPECT_BOUNDS(gView->bounds, want);
    EXPECT_EQ(gSnapshotNumber, snapshot + 1);
    EXPECT_TRUE(fileExists(snapshotName(snapshot)));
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
  ViewBounds want = referenceDrag(referenceColumnX(START, 100), referenceRowY(START, 100),
                                  referenceColumnX(START, 500));
  EXPECT_BOUNDS(gView->bounds, want);
  EXPECT_EQ(differenceFromFile(snapshotName(0),
                               referencePicture(Picture::threeSine, want, LIMIT_OF_1).get()),
            "");
}

// ---- Quitting ------------------------------------------------------------------

// A hang-up (the terminal closed), an interrupt and a termination each end
// the viewer as closing the window does: what is already queued runs first.
TEST_F(FreshRuns, QuitSignalsEndTheLoopAfterTheQueuedCommands) {
  const int signals[] = {SIGHUP, SIGINT, SIGTERM};
  for (int s : signals) {
    SCOPED_TRACE(strsignal(s));
    if (s != signals[0]) restart();
    ASSERT_NO_FATAL_FAILURE(pushKey(SDLK_1));
    ASSERT_EQ(raise(s), 0);
    EXPECT_FALSE(handleEvents());
    EXPECT_EQ(gMaxIterations, LIMIT_OF_1);
    EXPECT_EQ(peekEvent().type, 0);
  }
}

}  // namespace
