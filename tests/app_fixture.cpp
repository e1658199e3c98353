// In-process program runs and event helpers for the tests.
#include "app_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "reference.h"

void copyPalette(const std::string& into) {
  std::filesystem::create_directories(into + "/Color Maps");
  std::filesystem::copy_file(std::string(QUENDRIK_SOURCE_DIR) + "/Color Maps/A Distant Fire.png",
                             into + "/Color Maps/A Distant Fire.png",
                             std::filesystem::copy_options::overwrite_existing);
}

int startInProcess() {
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
  started = false;
}

void AppTest::TearDown() {
  stop();
  dir.reset();
}

static void push(SDL_Event& e) { ASSERT_EQ(SDL_PushEvent(&e), 0) << SDL_GetError(); }

void pushKey(SDLKey key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  push(e);
}

void pushKeyUp(SDLKey key) {
  SDL_Event e{};
  e.type = SDL_KEYUP;
  e.key.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  e.key.keysym.sym = key;
  push(e);
}

void pushButton(Uint8 type, Uint8 button, Uint16 x, Uint16 y) {
  SDL_Event e{};
  e.type = type;
  e.button.type = type;
  e.button.button = button;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  push(e);
}

void pushMotion(Uint16 x, Uint16 y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  push(e);
}

void pushQuit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  push(e);
}

void placeMouse(int x, int y) {
  SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y));
  SDL_PumpEvents();
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
  }
  int mx = -1, my = -1;
  SDL_GetMouseState(&mx, &my);
  ASSERT_EQ(mx, x);
  ASSERT_EQ(my, y);
}

void drag(int fromX, int fromY, int toX, int toY) {
  placeMouse(fromX, fromY);
  pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, static_cast<Uint16>(fromX),
             static_cast<Uint16>(fromY));
  ASSERT_TRUE(handleEvents());
  placeMouse(toX, toY);
  pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, static_cast<Uint16>(toX),
             static_cast<Uint16>(toY));
  ASSERT_TRUE(handleEvents());
}

std::string differenceFromFile(const std::string& name) {
  return differenceFromFile(name, gView->image);
}

std::string windowTitle() {
  char* title = nullptr;
  char* icon = nullptr;
  SDL_WM_GetCaption(&title, &icon);
  return title != nullptr ? title : "";
}
