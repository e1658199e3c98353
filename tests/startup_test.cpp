// Start-up in process: the first picture, its saved copy and the title.
#include "app_fixture.h"
#include "reference.h"

namespace {

using StartUp = AppTest;

TEST_F(StartUp, SavesTheStartPictureAndShowsThePlainTitle) {
  Surface want = referencePicture(Picture::smooth, START, START_UP_LIMIT);
  EXPECT_EQ(firstDifference(gView->image, want.get()), "");
  // Save.bmp, read back (or why it cannot be), holds the same picture.
  EXPECT_EQ(differenceFromFile(START_PICTURE, want.get()), "");

  EXPECT_EQ(windowTitle(), TITLE);
  EXPECT_EQ(gMaxIterations, FIRST_LIMIT);
  EXPECT_EQ(gSnapshotNumber, 0);
  EXPECT_NE(gPalette.image, nullptr);
}

TEST_F(StartUp, EscapeAndWindowCloseEndTheLoop) {
  pushKey(SDLK_ESCAPE);
  EXPECT_FALSE(handleEvents());
  pushQuit();
  EXPECT_FALSE(handleEvents());
  EXPECT_TRUE(handleEvents());  // an empty queue hands back to the loop
}

}  // namespace
