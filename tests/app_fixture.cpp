// In-process program runs and event helpers for the tests.
#include "app_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "reference.h"

TempDir::TempDir() {
  char cwd[4096];
  previous_ = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
  char pattern[] = "/tmp/quendrik-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "";
  if (path_.empty() || chdir(path_.c_str()) != 0) ADD_FAILURE() << "cannot make a temporary directory";
}

TempDir::~TempDir() {
  if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot leave " << path_;
  std::error_code ignored;
  // Restore permissions a test may have taken away, so removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void copyPalette() {
  std::filesystem::create_directories("Color Maps");
  std::filesystem::copy_file(std::string(QUENDRIK_SOURCE_DIR) + "/Color Maps/A Distant Fire.png",
                             "Color Maps/A Distant Fire.png",
                             std::filesystem::copy_options::overwrite_existing);
}

void AppTest::SetUp() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  dir = new TempDir();
  copyPalette();
  started = startUp() == 0;
  ASSERT_TRUE(started) << "startUp failed under the dummy driver";
}

void AppTest::TearDown() {
  if (started) {
    EXPECT_EQ(shutDown(), 1);
  }
  delete dir;
  dir = nullptr;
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

std::string differenceFromFile(const std::string& name, const SDL_Surface* want) {
  SDL_Surface* loaded = SDL_LoadBMP(name.c_str());
  if (loaded == nullptr) return "cannot load " + name + ": " + SDL_GetError();
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> saved(
      SDL_ConvertSurface(loaded, want->format, 0), SDL_FreeSurface);
  SDL_FreeSurface(loaded);
  if (saved == nullptr) return "cannot convert " + name;
  return firstDifference(saved.get(), want);
}

std::string differenceFromFile(const std::string& name) {
  return differenceFromFile(name, gView->image);
}

bool fileExists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

std::string windowTitle() {
  char* title = nullptr;
  char* icon = nullptr;
  SDL_WM_GetCaption(&title, &icon);
  return title != nullptr ? title : "";
}
