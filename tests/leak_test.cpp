// Shutdown frees everything: after a session of every command, drags and a
// failed save, and a second start-up after it, nothing the program allocated
// is left over, as LeakSanitizer sees it. The session and its shutdowns run
// in every build; the leak check itself in the sanitizer build.
#include <filesystem>

#include "app_fixture.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

void session() {
  for (SDLKey key : {SDLK_1, SDLK_2, SDLK_3, SDLK_c, SDLK_m, SDLK_o, SDLK_p, SDLK_t, SDLK_z}) {
    pushKey(key);
  }
  ASSERT_TRUE(handleEvents());
  for (int n = 0; n < 3; ++n) {
    placeMouse(100 + 50 * n, 100);
    pushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0);
    ASSERT_TRUE(handleEvents());
    placeMouse(600, 500);
    pushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 0, 0);
    ASSERT_TRUE(handleEvents());
  }
  for (int n = 0; n < 5; ++n) pushKey(SDLK_b);  // one more than the history
  pushKey(SDLK_ESCAPE);
  ASSERT_FALSE(handleEvents());
}

TEST(Shutdown, FreesEverythingAfterASessionOfCommands) {
  ProgramDir dir;
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {  // a save that fails
      std::filesystem::remove(START_PICTURE);
      std::filesystem::create_directory(START_PICTURE);
    }
    ASSERT_EQ(startInProcess(), 0);
    session();
    EXPECT_EQ(shutDown(), 1);
    EXPECT_EQ(gView, nullptr);
    EXPECT_EQ(gScreen, nullptr);
  }
#ifdef __SANITIZE_ADDRESS__
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks are listed above";
#else
  GTEST_SKIP() << "leaks are looked for in the sanitizer build (make test builds it)";
#endif
}

}  // namespace
