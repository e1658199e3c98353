// The real program, driven as a user drives it: started under a virtual X
// display of the test's own, given keys and mouse drags through the X test
// extension, and judged by its title, exit status, saved snapshots and what
// its window shows. The expected pictures come from the same commands run
// in process under the dummy driver.
#include <filesystem>
#include <string>

#include "display_fixture.h"

namespace {

namespace fs = std::filesystem;

// The window shows one 2D picture, which needs no OpenGL stack in memory.
TEST_F(OnDisplay, StartsWithThePlainTitleWithoutGLAndEscapeQuitsWithStatusOne) {
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(waitForTitle(TITLE)) << title();
  EXPECT_EQ(glLibraryMappedBy(program.pid), "");
  std::string geometry = shell("xdotool getwindowgeometry " + window);
  EXPECT_NE(geometry.find("Geometry: 800x600"), std::string::npos) << geometry;
  EXPECT_TRUE(fs::is_regular_file(runFile(START_PICTURE)));
  xdo("key Escape");
  int status = programStatus(10000);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(said(), PALETTE_LOADED);
}

// The pictures the session below should produce, from the same commands
// run in process.
struct Expected {
  Surface start{nullptr, SDL_FreeSurface};
  Surface limit100{nullptr, SDL_FreeSurface};
  Surface firstDrag{nullptr, SDL_FreeSurface};
  Surface colourTable{nullptr, SDL_FreeSurface};
  Surface limit250{nullptr, SDL_FreeSurface};
  Surface secondDrag{nullptr, SDL_FreeSurface};
  Surface zoomed{nullptr, SDL_FreeSurface};
  Surface back{nullptr, SDL_FreeSurface};
  Surface backAgain{nullptr, SDL_FreeSurface};
};

void computeExpected(Expected& e) {
  runInProcess([&] {
    e.start = copyOf(gView->image);
    runKeyCommand(SDLK_1, 0, 0);
    e.limit100 = copyOf(gView->image);
    pressCommand(100, 100);
    releaseCommand(500, 400);
    e.firstDrag = copyOf(gView->image);
    runKeyCommand(SDLK_c, 0, 0);
    e.colourTable = copyOf(gView->image);
    runKeyCommand(SDLK_2, 0, 0);
    e.limit250 = copyOf(gView->image);
    pressCommand(600, 200);  // leftwards and downwards
    releaseCommand(200, 500);
    e.secondDrag = copyOf(gView->image);
    runKeyCommand(SDLK_z, 200, 500);  // where the drag left the pointer
    e.zoomed = copyOf(gView->image);
    runKeyCommand(SDLK_b, 0, 0);
    e.back = copyOf(gView->image);
    runKeyCommand(SDLK_b, 0, 0);
    e.backAgain = copyOf(gView->image);
  });
}

TEST_F(OnDisplay, ASessionOfKeysAndDragsShowsAndSavesWhatTheCommandsDraw) {
  // A drag whose snapshot n and the window both hold `picture`.
  auto dragShowsAndSaves = [&](int pressX, int pressY, int releaseX, int releaseY, int n,
                               SDL_Surface* picture) {
    drag(pressX, pressY, releaseX, releaseY);
    std::string saved = runFile(snapshotName(n));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(saved); }, 20000)) << saved;
    EXPECT_EQ(differenceFromFile(saved, picture), "");
    EXPECT_EQ(waitForWindow(picture), "");
  };
  Expected want;
  computeExpected(want);
  ASSERT_FALSE(HasFatalFailure());
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitForTitle(TITLE)) << title();
  EXPECT_EQ(waitForWindow(want.start.get()), "");

  xdo("key 1");
  EXPECT_TRUE(waitForTitle(TITLE_RENDERED)) << title();
  EXPECT_EQ(waitForWindow(want.limit100.get()), "");

  ASSERT_NO_FATAL_FAILURE(dragShowsAndSaves(100, 100, 500, 400, 0, want.firstDrag.get()));

  xdo("key c");
  EXPECT_TRUE(waitForTitle(TITLE_COLOUR_TABLE)) << title();
  EXPECT_EQ(waitForWindow(want.colourTable.get()), "");

  xdo("key 2");
  EXPECT_EQ(waitForWindow(want.limit250.get()), "");

  ASSERT_NO_FATAL_FAILURE(dragShowsAndSaves(600, 200, 200, 500, 1, want.secondDrag.get()));

  xdo("key z");
  EXPECT_EQ(waitForWindow(want.zoomed.get()), "");
  xdo("key b");
  EXPECT_EQ(waitForWindow(want.back.get()), "");
  xdo("key b");
  EXPECT_EQ(waitForWindow(want.backAgain.get()), "");

  xdo("key Escape");
  int status = programStatus(10000);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(fs::exists(runFile(snapshotName(2))));
  EXPECT_EQ(said(), PALETTE_LOADED);
}

// A command's picture is on screen as soon as it is drawn, with no further
// event to wake the viewer: it is looked for right after the title (or the
// snapshot) says the picture is done, for a generous moment but well short
// of the second an idle viewer may sleep.
TEST_F(OnDisplay, ACommandsPictureIsOnScreenWithoutAnotherEvent) {
  const int soon = 600;
  Surface start(nullptr, SDL_FreeSurface), limit500(nullptr, SDL_FreeSurface);
  Surface table(nullptr, SDL_FreeSurface), dragged(nullptr, SDL_FreeSurface);
  runInProcess([&] {
    start = copyOf(gView->image);
    runKeyCommand(SDLK_3, 0, 0);
    limit500 = copyOf(gView->image);
    runKeyCommand(SDLK_c, 0, 0);
    table = copyOf(gView->image);
    pressCommand(100, 100);
    releaseCommand(500, 400);
    dragged = copyOf(gView->image);
  });
  ASSERT_FALSE(HasFatalFailure());
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitForTitle(TITLE)) << title();
  ASSERT_EQ(waitForWindow(start.get()), "");

  xdo("key 3");
  ASSERT_TRUE(waitForTitle(TITLE_RENDERED)) << title();
  EXPECT_EQ(waitForWindow(limit500.get(), soon), "") << "key 3";

  xdo("key c");
  ASSERT_TRUE(waitForTitle(TITLE_COLOUR_TABLE)) << title();
  EXPECT_EQ(waitForWindow(table.get(), soon), "") << "key c";

  drag(100, 100, 500, 400);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(runFile(snapshotName(0))); }, 20000));
  EXPECT_EQ(waitForWindow(dragged.get(), soon), "") << "the drag";

  xdo("key Escape");
  EXPECT_EQ(programStatus(10000), 1);
}

}  // namespace
