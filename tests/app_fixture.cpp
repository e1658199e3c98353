// In-process program runs and event helpers for the tests.
#include "app_fixture.h"

#include <cstdlib>
#include <filesystem>

// Runs the viewer inside the test process and feeds it input through SDL's own event queue. The
// fixture enters a temporary folder holding the palette picture, starts the program there, and
// shuts it down before the folder goes. The event builders only fill in an SDL_Event; the push
// helpers queue it, and nothing acts on it until handleEvents runs. The comparison helpers then
// read the picture in gView, so they need a started program.
void copyPalette(const std::string& into) {
  std::filesystem::create_directories(into + "/Color Maps");
  std::filesystem::copy_file(std::string(QUENDRIK_SOURCE_DIR) + "/Color Maps/A Distant Fire.png",
                             into + "/Color Maps/A Distant Fire.png",
                             std::filesystem::copy_options::overwrite_existing);
}

int startInProcess() {
  // Set before startUp, since SDL reads the variable when its video starts; the 1 replaces a value
  // already in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  return startUp();
}

void AppTest::SetUp() {
  dir = std::make_unique<ProgramDir>();
  if (startsAtSetUp_) start();
}

void AppTest::start() {
  started = startInProcess() == 0;
  ASSERT_TRUE(started) << "startUp failed under the dummy driver";
}

void AppTest::stop() {
  if (started) {
    EXPECT_EQ(shutDown(), 1);
  }
  // Cleared so that TearDown, after a test's own stop(), does not shut down a second time.
  started = false;
}

void AppTest::TearDown() {
  stop();
  dir.reset();
}

SDL_Event eventOfType(Uint8 type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

SDL_Event keyEvent(SDLKey key, bool pressed) {
  SDL_Event e = eventOfType(pressed ? SDL_KEYDOWN : SDL_KEYUP);
  e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  return e;
}

// Positions are 16 bits wide: a caller's -1, cast to Uint16, arrives as 65535.
SDL_Event buttonEvent(Uint8 type, Uint8 button, Uint16 x, Uint16 y) {
  SDL_Event e = eventOfType(type);
  e.button.button = button;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event motionEvent(Uint16 x, Uint16 y) {
  SDL_Event e = eventOfType(SDL_MOUSEMOTION);
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event activeEvent(Uint8 gain, Uint8 state) {
  SDL_Event e = eventOfType(SDL_ACTIVEEVENT);
  e.active.gain = gain;
  e.active.state = state;
  return e;
}

void pushEvent(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 0) << SDL_GetError(); }

void pushKey(SDLKey key) { pushEvent(keyEvent(key)); }

void pushKeyUp(SDLKey key) { pushEvent(keyEvent(key, false)); }

void pushButton(Uint8 type, Uint8 button, Uint16 x, Uint16 y) {
  pushEvent(buttonEvent(type, button, x, y));
}

void pushMotion(Uint16 x, Uint16 y) { pushEvent(motionEvent(x, y)); }

void pushQuit() { pushEvent(eventOfType(SDL_QUIT)); }

void drainEvents() {
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
  }
}

void placeMouse(int x, int y) {
  SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y));
  // This empties the whole queue, so push a test's events after placing the pointer, not before.
  drainEvents();
  int mx = -1, my = -1;
  SDL_GetMouseState(&mx, &my);
  ASSERT_EQ(mx, x);
  ASSERT_EQ(my, y);
}

void drag(int fromX, int fromY, int toX, int toY) {
  placeMouse(fromX, fromY);
  pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, static_cast<Uint16>(fromX),
             static_cast<Uint16>(fromY));
  // The press must be handled here, or the next placeMouse would throw it away.
  ASSERT_TRUE(handleEvents());
  placeMouse(toX, toY);
  pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, static_cast<Uint16>(toX),
             static_cast<Uint16>(toY));
  ASSERT_TRUE(handleEvents());
}

std::string differenceFromFile(const std::string& name) {
  return differenceFromFile(name, gView->image);
}

std::string differenceFromReference(Picture picture, const ViewBounds& b, uint32_t limit) {
  // The reference picture is a temporary that lasts until the comparison has returned its text.
  return firstDifference(gView->image, referencePicture(picture, b, limit).get());
}

std::string windowTitle() {
  char* title = nullptr;
  char* icon = nullptr;
  SDL_WM_GetCaption(&title, &icon);
  return title != nullptr ? title : "";
}
