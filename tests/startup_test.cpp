// Start-up in process: the first picture, its saved copy and the title.
#include <memory>

#include "app_fixture.h"
#include "reference.h"

namespace {

using StartUp = AppTest;

TEST_F(StartUp, SavesTheStartPictureAndShowsThePlainTitle) {
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> want(makeImage(), SDL_FreeSurface);
  referenceMandelbrot(want.get(), ViewBounds{-2, 1, -1, 1}, 200, true);
  EXPECT_EQ(firstDifference(gView->image, want.get()), "");

  SDL_Surface* saved = SDL_LoadBMP("Save.bmp");
  ASSERT_NE(saved, nullptr) << SDL_GetError();
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> savedImage(
      SDL_ConvertSurface(saved, gView->image->format, 0), SDL_FreeSurface);
  SDL_FreeSurface(saved);
  ASSERT_NE(savedImage, nullptr);
  EXPECT_EQ(firstDifference(savedImage.get(), want.get()), "");

  EXPECT_EQ(windowTitle(), "Quendrik v2.0");
  EXPECT_EQ(gMaxIterations, 500u);
  EXPECT_EQ(gSnapshotNumber, 0);
  EXPECT_NE(gView->paletteImage, nullptr);
}

TEST_F(StartUp, EscapeAndWindowCloseEndTheLoop) {
  pushKey(SDLK_ESCAPE);
  EXPECT_FALSE(handleEvents());
  pushQuit();
  EXPECT_FALSE(handleEvents());
  EXPECT_TRUE(handleEvents());  // an empty queue hands back to the loop
}

}  // namespace
