// Snapshot files: where the numbering starts, names already taken on disk,
// saves that fail, and the temporary files behind every save.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "process_support.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;

// The numbering read from a directory, before anything starts.
TEST(SnapshotNumbering, ContinuesAfterTheHighestNumberOnDisk) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    int32_t first;
  } cases[] = {
      {"none", {}, {}, 0},
      {"0, 1, 2", {"Fractal number 0.bmp", "Fractal number 1.bmp", "Fractal number 2.bmp"}, {}, 3},
      {"a gap", {"Fractal number 0.bmp", "Fractal number 5.bmp"}, {}, 6},
      {"numbers, not spelling", {"Fractal number 9.bmp", "Fractal number 10.bmp"}, {}, 11},
      {"a padded number is another name", {"Fractal number 007.bmp"}, {}, 0},
      {"not a number", {"Fractal number x.bmp", "Fractal number .bmp", "Fractal number 4x.bmp"}, {}, 0},
      {"no minus", {"Fractal number -3.bmp"}, {}, 0},
      {"exact spelling only",
       {"fractal number 4.bmp", "Fractal number 4.BMP", "Fractal number 4.bmp.part",
        ".Fractal number 4.bmp.77.part", "Fractal  number 4.bmp", "Fractal number 4.bmp "},
       {},
       0},
      {"a folder holds its number", {}, {"Fractal number 3.bmp"}, 4},
      {"past the largest int is not a number",
       {"Fractal number 2147483648.bmp", "Fractal number 4.bmp"}, {}, 5},
      {"the largest int taken starts over", {"Fractal number 2147483647.bmp"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& f : c.files) writeFile(f, "x");
    for (const std::string& f : c.folders) fs::create_directory(f);
    EXPECT_EQ(firstSnapshotNumber(), c.first);
  }
}

// What a viewer killed while saving leaves behind is cleared when the
// program starts; the temporary file of a viewer still saving, and every
// name the viewer would not write, are left alone.
TEST(SnapshotTemporaries, LeftoversOfDeadViewersGoAtStartTheRestStay) {
  ProgramDir dir;
  pid_t ended = endedProcessId();
  ASSERT_GT(ended, 0);
  std::string dead = std::to_string(ended);
  Child live(startIdleProcess());  // a viewer still saving
  ASSERT_GT(live.pid, 0);
  std::string alive = std::to_string(live.pid);
  struct Case {
    std::string name;
    bool folder;
    bool stays;
  } cases[] = {
      {".Save.bmp." + dead + ".part", false, false},
      {".Fractal number 3.bmp." + dead + ".part", false, false},
      {".Fractal number 0.bmp." + dead + ".part", false, false},
      {".Save.bmp." + alive + ".part", false, true},
      {".Fractal number 4.bmp." + alive + ".part", false, true},
      {".Fractal number 007.bmp." + dead + ".part", false, true},
      {".notes.txt." + dead + ".part", false, true},
      {".Save.bmp.0" + dead + ".part", false, true},
      {".Save.bmp." + dead + ".part.bak", false, true},
      {".Save.bmp..part", false, true},
      {"Save.bmp." + dead + ".part", false, true},
      {".Fractal number 5.bmp." + dead + ".part", true, true},
  };
  const std::string half = "half a picture";
  for (const Case& c : cases) {
    if (c.folder) {
      fs::create_directory(c.name);
    } else {
      writeFile(c.name, half);
    }
  }
  ASSERT_EQ(startInProcess(), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(fileExists(c.name), c.stays) << c.name;
    if (c.stays && !c.folder) {
      EXPECT_EQ(readFile(c.name), half) << c.name;
    }
  }
  EXPECT_EQ(shutDown(), 1);
}

// Runs the program in a directory prepared before it starts; no save may
// leave a temporary file behind.
class Snapshots : public AppTest {
 protected:
  Snapshots() : AppTest(false) {}
  void TearDown() override {
    stop();
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    AppTest::TearDown();
  }
};

TEST_F(Snapshots, ARunContinuesTheNumberingOfEarlierRuns) {
  for (int n : {0, 1, 2}) writeFile(snapshotName(n), "earlier run " + std::to_string(n));
  start();
  EXPECT_EQ(gSnapshotNumber, 3);
  pressCommand(100, 100);
  releaseCommand(500, 400);
  EXPECT_EQ(gSnapshotNumber, 4);
  EXPECT_EQ(differenceFromFile(snapshotName(3)), "");
  for (int n : {0, 1, 2}) EXPECT_EQ(readFile(snapshotName(n)), "earlier run " + std::to_string(n));
}

TEST_F(Snapshots, TakenNamesArePassedOverAndLeftAlone) {
  struct Case {
    const char* name;
    void (*occupy)(const std::string& name);
    // Whether the occupant is a plain file whose bytes must survive.
    bool file;
  } cases[] = {
      {"a file made after start", [](const std::string& n) { writeFile(n, "someone's picture"); },
       true},
      {"an unreadable file",
       [](const std::string& n) {
         writeFile(n, "someone's picture");
         chmod(n.c_str(), 0);
       },
       true},
      {"a folder", [](const std::string& n) { fs::create_directory(n); }, false},
      {"a link to another file",
       [](const std::string& n) {
         writeFile("elsewhere", "someone's picture");
         fs::create_symlink("elsewhere", n);
       },
       false},
      {"a dangling link", [](const std::string& n) { fs::create_symlink("nowhere", n); }, false},
  };
  start();
  int32_t next = gSnapshotNumber;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The occupied name and the one after it, so two in a row are skipped.
    std::string taken = snapshotName(next);
    std::string alsoTaken = snapshotName(next + 1);
    c.occupy(taken);
    fs::create_directory(alsoTaken);
    saveSnapshot();
    EXPECT_EQ(gSnapshotNumber, next + 3);
    EXPECT_EQ(differenceFromFile(snapshotName(next + 2)), "");
    if (c.file) {
      chmod(taken.c_str(), 0644);
      EXPECT_EQ(readFile(taken), "someone's picture");
    } else {
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(taken)));
    }
    EXPECT_FALSE(fs::exists("nowhere"));
    if (fs::exists("elsewhere")) {
      EXPECT_EQ(readFile("elsewhere"), "someone's picture");
    }
    EXPECT_TRUE(fs::is_directory(alsoTaken));
    next += 3;
  }
}

TEST_F(Snapshots, SavingNeverReplacesAFileThatAppearsMeanwhile) {
  // The name was free when the snapshot was numbered and is taken by the
  // time the picture is moved into place.
  start();
  writeFile("late.bmp", "arrived first");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(saveImage(gView->image, "late.bmp", false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Couldn't save \"late.bmp\": " + std::string(strerror(EEXIST)) + "\n");
  EXPECT_EQ(readFile("late.bmp"), "arrived first");
  // Save.bmp, by contrast, is replaced on every start.
  writeFile(START_PICTURE, "old");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(saveImage(gView->image, START_PICTURE, true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(differenceFromFile(START_PICTURE), "");
}

TEST_F(Snapshots, AFailedSaveSaysWhyAndTheNumberingMovesOn) {
  start();
  // A working directory that has been removed: no one can create files in
  // it, whatever their rights.
  fs::create_directory("gone");
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir("../gone"), 0);
  testing::internal::CaptureStdout();
  saveSnapshot();
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(chdir(dir->path().c_str()), 0);
  EXPECT_EQ(printed, "Couldn't save \"" + snapshotName(0) + "\": " + strerror(ENOENT) + "\n");
  EXPECT_EQ(gSnapshotNumber, 1);

  // The next save goes on from there.
  testing::internal::CaptureStdout();
  saveSnapshot();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fileExists(snapshotName(0)));
  EXPECT_EQ(differenceFromFile(snapshotName(1)), "");
  EXPECT_EQ(gSnapshotNumber, 2);
}

TEST_F(Snapshots, AReadOnlyFolderGetsNoSnapshotAndNoLeftovers) {
  start();
  ASSERT_EQ(chmod(".", 0555), 0);
  std::string printed;
  {
    UnprivilegedFiles user;
    if (!user.permissionsApply()) {
      chmod(".", 0755);
      GTEST_SKIP() << "root writes into read-only folders, and could not give that up here";
    }
    testing::internal::CaptureStdout();
    pressCommand(100, 100);
    releaseCommand(500, 400);
    printed = testing::internal::GetCapturedStdout();
  }
  ASSERT_EQ(chmod(".", 0755), 0);
  EXPECT_EQ(printed, "Couldn't save \"" + snapshotName(0) + "\": " + strerror(EACCES) + "\n");
  EXPECT_EQ(gSnapshotNumber, 1);
  EXPECT_FALSE(fileExists(snapshotName(0)));
  // The picture itself was drawn and recorded all the same.
  EXPECT_EQ(gView->history.size(), 2u);
}

// 0666 less the umask, as every tool makes its files: snapshots and
// Save.bmp alike.
TEST_F(Snapshots, TakeTheModeTheUmaskLeaves) {
  const struct {
    mode_t umask;
    const char* mode;
  } cases[] = {{022, "0644"}, {002, "0664"}, {077, "0600"}};
  start();
  for (const auto& c : cases) {
    char mask[8];
    snprintf(mask, sizeof mask, "%03o", static_cast<unsigned>(c.umask));
    SCOPED_TRACE(std::string("umask ") + mask);
    std::string snapshot = snapshotName(gSnapshotNumber);
    mode_t previous = umask(c.umask);
    saveSnapshot();
    bool saved = saveImage(gView->image, START_PICTURE, true);
    umask(previous);
    EXPECT_TRUE(saved);
    EXPECT_EQ(modeOf(snapshot), c.mode);
    EXPECT_EQ(modeOf(START_PICTURE), c.mode);
    EXPECT_EQ(differenceFromFile(snapshot), "");
  }
}

// A drive formatted for other systems (exFAT through FUSE) has neither
// rename without replace nor hard links: snapshots are saved there all the
// same, whole, under the next free names, and still never over a file.
TEST(SnapshotsOnExfat, AreSavedWholeAndNeverOverAFile) {
  TempDir dir;
  ExfatMount exfat("drive");
  if (!exfat.mounted) GTEST_SKIP() << exfat.why;
  ASSERT_EQ(chdir("drive"), 0);
  copyPalette();
  testing::internal::CaptureStdout();
  int status = startInProcess();
  if (status == 0) {
    EXPECT_EQ(differenceFromFile(START_PICTURE), "");
    writeFile(snapshotName(1), "someone's picture");
    drag(100, 100, 500, 400);
    EXPECT_EQ(differenceFromFile(snapshotName(0)), "");
    drag(200, 150, 600, 450);
    EXPECT_EQ(differenceFromFile(snapshotName(2)), "");
    // The name was free when the picture was numbered and is taken by the
    // time it is moved into place.
    writeFile("late.bmp", "arrived first");
    EXPECT_FALSE(saveImage(gView->image, "late.bmp", false));
    EXPECT_EQ(shutDown(), 1);
  }
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << printed;
  EXPECT_EQ(printed, std::string(PALETTE_LOADED) + "Couldn't save \"late.bmp\": " + strerror(EEXIST) + "\n");
  EXPECT_EQ(readFile("late.bmp"), "arrived first");
  EXPECT_EQ(readFile(snapshotName(1)), "someone's picture");
  EXPECT_EQ(listing(), (std::vector<std::string>{"Color Maps/", snapshotName(0), snapshotName(1),
                                                 snapshotName(2), START_PICTURE, "late.bmp"}));
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

}  // namespace
