// The real program among what surrounds it on a user's desktop: launchers
// that close or abandon its output, another window over it, a long idle,
// another viewer saving into the same folder, a drag made while a picture is
// being drawn, the terminal that started it closing, and its window
// destroyed by another program.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display_fixture.h"

#ifndef QUENDRIK_RACE_SHIM
#error "QUENDRIK_RACE_SHIM must name the fsync shim library"
#endif

namespace {

namespace fs = std::filesystem;

// The pictures the tests below expect, from the same commands run in
// process under the dummy driver.
struct Expected {
  Surface start{nullptr, SDL_FreeSurface};
  Surface drag{nullptr, SDL_FreeSurface};          // (100, 100) to (500, 400) at 500
  Surface dragAt10000{nullptr, SDL_FreeSurface};   // the same after key 7
};

const Expected& expected() {
  static Expected e;
  if (e.start != nullptr) return e;
  runInProcess([&] {
    e.start = copyOf(gView->image);
    pressCommand(100, 100);
    releaseCommand(500, 400);
    e.drag = copyOf(gView->image);
    runKeyCommand(SDLK_b, 0, 0);
    runKeyCommand(SDLK_b, 0, 0);
    runKeyCommand(SDLK_7, 0, 0);
    pressCommand(100, 100);
    releaseCommand(500, 400);
    e.dragAt10000 = copyOf(gView->image);
  });
  return e;
}

class Surroundings : public OnDisplay {
 protected:
  void SetUp() override {
    expected();
    ASSERT_FALSE(HasFailure()) << "the expected pictures could not be made";
    OnDisplay::SetUp();
  }
  void waitForStart() {
    ASSERT_TRUE(waitForTitle(TITLE)) << title();
    ASSERT_TRUE(fs::is_regular_file(runFile(START_PICTURE)));
  }
  void quitWithEscape() {
    xdo("windowfocus " + window);
    xdo("key Escape");
    EXPECT_EQ(programStatus(10000), 1);
  }
  // Eight renders at 10000 queued, then a whole drag from (100, 100) to
  // (500, 400) made while they run: press, motion and release all wait in
  // the queue while the pointer already rests where the button went up.
  void dragDuringRenders() {
    std::string w = " --window " + window + " ";
    xdo("windowfocus " + window);
    xdo("key --delay 0 7 7 7 7 7 7 7 7 mousemove" + w + "100 100 mousedown 1 mousemove" + w +
        "300 250 mousemove" + w + "500 400 mouseup 1");
  }
  std::string snapshot(int n) { return runFile(snapshotName(n)); }
};

struct StreamCase {
  const char* name;
  Output output;
};

// A launcher that starts the viewer with its output closed, or piped to a
// reader that has gone: the viewer must neither write into its X connection
// nor die of SIGPIPE at its first message.
TEST_F(Surroundings, ClosedOrAbandonedOutputNeitherHangsNorKillsTheViewer) {
  const StreamCase cases[] = {
      {"standard output closed (>&-)", Output::closed},
      {"a reader that has gone (| head -c 0)", Output::goneReader},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(runFile(START_PICTURE));
    startProgram(c.output);
    ASSERT_FALSE(HasFatalFailure());
    waitForStart();
    EXPECT_EQ(differenceFromFile(runFile(START_PICTURE), expected().start.get()), "");
    EXPECT_EQ(waitForWindow(expected().start.get()), "");
    quitWithEscape();
  }
}

// An idle viewer draws nothing until something happens; it must still
// show its picture after another window has covered it, and answer a key.
TEST_F(Surroundings, AnIdleViewerShowsItsPictureWhenUncoveredAndAnswersKeys) {
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  waitForStart();
  EXPECT_EQ(waitForWindow(expected().start.get()), "");

  Launch cover;
  cover.argv = {"xlogo", "-geometry", "1024x768+0+0"};
  cover.env = {inheritedPath(), "DISPLAY=" + display};
  Child logo(spawn(cover));
  ASSERT_TRUE(waitUntil([&] { return !shell("xdotool search --name '^xlogo$'").empty(); }, 20000));
  pauseMs(500);
  // Covered, the window's part of the screen shows something else.
  std::string dump = root->path() + "/covered.xwd";
  shell("xwd -silent -id " + window + " -out '" + dump + "'");
  std::string why;
  Surface covered = readXwd(dump, why);
  ASSERT_NE(covered, nullptr) << why;
  EXPECT_NE(firstDifference(covered.get(), expected().start.get()), "");
  logo.wait(0);
  EXPECT_EQ(waitForWindow(expected().start.get()), "") << "not drawn again once uncovered";

  // Several of the idle wait's wake-ups pass before the key comes.
  pauseMs(3500);
  xdo("windowfocus " + window);
  xdo("key 1");
  Surface limitOf1 = referencePicture(Picture::smooth, START, referenceKeyLimit(SDLK_1));
  EXPECT_EQ(waitForWindow(limitOf1.get()), "");
  quitWithEscape();
}

// Another viewer in the same folder takes the snapshot's name while this one
// is writing it (made certain by a shim whose fsync creates the name).
TEST_F(Surroundings, ASnapshotNameTakenDuringTheSaveSendsThePictureToTheNextNumber) {
  startProgram(Output::file, {std::string("LD_PRELOAD=") + QUENDRIK_RACE_SHIM});
  ASSERT_FALSE(HasFatalFailure());
  waitForStart();
  drag(100, 100, 500, 400);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(snapshot(1)); }, 20000));
  EXPECT_EQ(readFile(snapshot(0)), "saved by another viewer");
  EXPECT_EQ(differenceFromFile(snapshot(1), expected().drag.get()), "");
  EXPECT_FALSE(fs::exists(snapshot(2)));
  EXPECT_EQ(temporaryFiles(runDir), std::vector<std::string>{});
  quitWithEscape();
  EXPECT_EQ(said(), PALETTE_LOADED);
}

TEST_F(Surroundings, ADragQueuedDuringARenderZoomsToTheDraggedRectangle) {
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  waitForStart();
  dragDuringRenders();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(snapshot(0)); }, 60000));
  EXPECT_EQ(differenceFromFile(snapshot(0), expected().dragAt10000.get()), "");
  EXPECT_EQ(waitForWindow(expected().dragAt10000.get()), "");
  quitWithEscape();
  EXPECT_FALSE(fs::exists(snapshot(1)));
}

// The terminal that started the viewer closes while it draws: the picture
// and its snapshot are finished, then the viewer quits as after Escape.
TEST_F(Surroundings, AHangUpDuringARenderFinishesThePictureAndItsSnapshot) {
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  waitForStart();
  dragDuringRenders();
  // The signal waits for the first picture: once that is drawn, the viewer
  // reads the other keys and the drag from the display before it looks for
  // a signal, so the hang-up comes behind them, during the pictures after.
  ASSERT_TRUE(waitForTitle(TITLE_RENDERED)) << title();
  ASSERT_GT(program.pid, 0);
  ASSERT_EQ(kill(program.pid, SIGHUP), 0);
  EXPECT_EQ(programStatus(60000), 1);
  EXPECT_EQ(differenceFromFile(snapshot(0), expected().dragAt10000.get()), "");
  EXPECT_EQ(temporaryFiles(runDir), std::vector<std::string>{});
  EXPECT_EQ(said(), PALETTE_LOADED);
}

TEST_F(Surroundings, AWindowDestroyedByAnotherProgramEndsWithStatusThree) {
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  waitForStart();
  xdo("windowclose " + window);
  EXPECT_EQ(programStatus(20000), 3) << saidOnErrors();
  EXPECT_EQ(said(), std::string(PALETTE_LOADED) + "Lost the window on the display. Quitting...\n");
}

}  // namespace
