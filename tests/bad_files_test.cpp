// Bad files in the working directory: a palette picture that is missing,
// empty, cut short, not a picture, a folder, unreadable or a pipe; a working
// directory that cannot be written; picture names taken by folders; and a
// disk that fills up. The program says what failed in one line, runs on, and
// never leaves a cut-short picture under a picture's name.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "reference.h"

namespace fs = std::filesystem;

namespace {

const char* const PALETTE = PALETTE_PATH;

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += "[" + n + "]";
  return text;
}

// Where SDL goes on with the system's reason (": No such file or directory"),
// as newer versions do and older ones do not: the program's own words
// around it are compared exactly, the library's reason as present.
const std::string REASON = "{reason}";

// Whether `output` is `pattern`, with REASON standing for nothing or for ": "
// and a reason on the same line.
bool matchesAllowingReason(const std::string& output, const std::string& pattern) {
  size_t at = pattern.find(REASON);
  if (at == std::string::npos) return output == pattern;
  std::string before = pattern.substr(0, at);
  std::string after = pattern.substr(at + REASON.size());
  if (output.size() < before.size() + after.size() || output.compare(0, before.size(), before) != 0 ||
      output.compare(output.size() - after.size(), after.size(), after) != 0) {
    return false;
  }
  std::string reason = output.substr(before.size(), output.size() - before.size() - after.size());
  return reason.empty() ||
         (reason.size() > 2 && reason.compare(0, 2, ": ") == 0 && reason.find('\n') == std::string::npos);
}

const std::string LOADED = PALETTE_LOADED;
const std::string NOT_OPENED = "IMG_Load Couldn't open Color Maps//A Distant Fire.png" + REASON + " \n";
const std::string UNKNOWN_FORMAT = "IMG_Load Unsupported image format \n";
const std::string NOT_A_FILE =
    "IMG_Load Couldn't open Color Maps//A Distant Fire.png: not a regular file \n";

struct BadFileCase {
  const char* name;
  void (*prepare)();  // in the fresh working directory, palette copied in
  bool unprivileged;  // the program's file access as nobody (UnprivilegedFiles)
  std::string startOutput;
  void (*afterStart)();  // may be null
  std::string dragOutput;  // what two drags print
  std::vector<std::string> files;  // the working directory afterwards
  const char* lastSnapshot;  // must hold the last picture; may be null
};

const std::vector<std::string> SAVED = {"Color Maps/", "Fractal number 0.bmp",
                                        "Fractal number 1.bmp", "Save.bmp"};

const BadFileCase CASES[] = {
    {"palette missing", [] { fs::remove_all("Color Maps"); }, false, NOT_OPENED, nullptr, "",
     {"Fractal number 0.bmp", "Fractal number 1.bmp", "Save.bmp"}, "Fractal number 1.bmp"},
    {"palette folder is a file",
     [] {
       fs::remove_all("Color Maps");
       writeFile("Color Maps", "x");
     },
     false, NOT_OPENED, nullptr, "",
     {"Color Maps", "Fractal number 0.bmp", "Fractal number 1.bmp", "Save.bmp"},
     "Fractal number 1.bmp"},
    {"palette empty", [] { writeFile(PALETTE, ""); }, false, UNKNOWN_FORMAT, nullptr, "", SAVED,
     "Fractal number 1.bmp"},
    {"palette truncated",
     [] { writeFile(PALETTE, readFile(PALETTE).substr(0, 100)); },
     false, "IMG_Load Error reading the PNG file. \n", nullptr, "", SAVED,
     "Fractal number 1.bmp"},
    {"palette not a picture", [] { writeFile(PALETTE, "plain text, no picture\n"); }, false,
     UNKNOWN_FORMAT, nullptr, "", SAVED, "Fractal number 1.bmp"},
    {"palette a folder",
     [] {
       fs::remove(PALETTE);
       fs::create_directory(PALETTE);
     },
     false, NOT_A_FILE, nullptr, "", SAVED, "Fractal number 1.bmp"},
    {"palette unreadable",
     [] {
       chmod(PALETTE, 0);
       chmod(".", 0777);  // the saves still work for the unprivileged user
     },
     true, NOT_OPENED, nullptr, "", SAVED, "Fractal number 1.bmp"},
    {"palette a pipe with no writer",
     [] {
       fs::remove(PALETTE);
       ASSERT_EQ(mkfifo(PALETTE, 0644), 0);
     },
     false, NOT_A_FILE, nullptr, "", SAVED, "Fractal number 1.bmp"},
    {"palette a link to a device",
     [] {
       fs::remove(PALETTE);
       fs::create_symlink("/dev/zero", PALETTE);
     },
     false, NOT_A_FILE, nullptr, "", SAVED, "Fractal number 1.bmp"},
    {"palette a link to itself",
     [] {
       fs::remove(PALETTE);
       fs::create_symlink("A Distant Fire.png", PALETTE);
     },
     false, NOT_OPENED, nullptr, "", SAVED, "Fractal number 1.bmp"},
    {"working directory unwritable", [] { chmod(".", 0555); }, true,
     LOADED + "Couldn't save \"Save.bmp\": Permission denied\n", nullptr,
     "Couldn't save \"Fractal number 0.bmp\": Permission denied\n"
     "Couldn't save \"Fractal number 1.bmp\": Permission denied\n",
     {"Color Maps/"}, nullptr},
    {"start picture's name taken by a folder", [] { fs::create_directory("Save.bmp"); }, false,
     LOADED + "Couldn't save \"Save.bmp\": Is a directory\n", nullptr, "",
     {"Color Maps/", "Fractal number 0.bmp", "Fractal number 1.bmp", "Save.bmp/"},
     "Fractal number 1.bmp"},
    // A folder under the next snapshot's name is passed over: the picture
    // goes to the next free number and the folder is left alone.
    {"snapshot's name taken by a folder", [] {}, false, LOADED,
     [] { fs::create_directory("Fractal number 0.bmp"); }, "",
     {"Color Maps/", "Fractal number 0.bmp/", "Fractal number 1.bmp", "Fractal number 2.bmp",
      "Save.bmp"},
     "Fractal number 2.bmp"},
};

TEST(BadFiles, EachCaseSaysWhatFailedAndRunsOn) {
  for (const BadFileCase& c : CASES) {
    SCOPED_TRACE(c.name);
    ProgramDir dir;
    c.prepare();
    if (HasFatalFailure()) return;
    {
      UnprivilegedFiles access(c.unprivileged);
      ::testing::internal::CaptureStdout();
      int status = startInProcess();
      std::string startOutput = ::testing::internal::GetCapturedStdout();
      ASSERT_EQ(status, 0) << startOutput;
      EXPECT_TRUE(matchesAllowingReason(startOutput, c.startOutput))
          << "printed: " << startOutput << "wanted: " << c.startOutput;
      EXPECT_EQ(gPalette.image != nullptr, c.startOutput.rfind(LOADED, 0) == 0);
      if (c.afterStart != nullptr) c.afterStart();

      ::testing::internal::CaptureStdout();
      pushKey(SDLK_1);
      EXPECT_TRUE(handleEvents());
      drag(100, 100, 500, 400);
      drag(200, 150, 600, 450);
      std::string dragOutput = ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(dragOutput, c.dragOutput);
      EXPECT_EQ(gView->history.size(), 3u);

      // Still answering, and still drawing whole pictures.
      EXPECT_EQ(differenceFromReference(Picture::threeSine, gView->bounds,
                                        referenceKeyLimit(SDLK_1)),
                "");
      if (c.lastSnapshot != nullptr) {
        EXPECT_EQ(differenceFromFile(c.lastSnapshot), "");
      }
      EXPECT_EQ(shutDown(), 1);
    }
    std::vector<std::string> want = c.files;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(joined(listing()), joined(want));
  }
}

// A disk that fills up: the saves that do not fit say so in one line and
// leave neither a cut-short picture nor a temporary file; an older picture
// under the name stays whole; once there is room again saving goes on.
// Needs a small file system of its own, so root.
TEST(BadFiles, FullDiskLeavesNoCutShortPicture) {
  TempDir dir;
  fs::create_directory("small");
  if (geteuid() != 0 || mount("quendrik-test", "small", "tmpfs", 0, "size=3m") != 0) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  struct Unmount {
    std::string path;
    ~Unmount() {
      if (umount2(path.c_str(), MNT_DETACH) != 0) ADD_FAILURE() << "cannot unmount " << path;
    }
  } unmount{dir.path() + "/small"};
  ASSERT_EQ(chdir("small"), 0);
  copyPalette();
  // An earlier run's start picture, which a failed save must not touch.
  const std::string older(1000000, 'B');
  writeFile("Save.bmp", older);
  // Fill the disk, then free less room than one picture needs.
  {
    std::ofstream filler("filler", std::ios::binary);
    std::string block(65536, 'F');
    while (filler.write(block.data(), block.size())) {
    }
  }
  ASSERT_EQ(truncate("filler", fs::file_size("filler") - 500000), 0);

  ::testing::internal::CaptureStdout();
  int status = startInProcess();
  std::string output = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output, LOADED + "Couldn't save \"Save.bmp\": No space left on device\n");
  EXPECT_EQ(readFile("Save.bmp"), older);

  ::testing::internal::CaptureStdout();
  pushKey(SDLK_1);
  EXPECT_TRUE(handleEvents());
  drag(100, 100, 500, 400);
  output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output, "Couldn't save \"Fractal number 0.bmp\": No space left on device\n");
  EXPECT_EQ(joined(listing()), joined({"Color Maps/", "Save.bmp", "filler"}));

  // Room again: the next picture is saved whole under the next number.
  ASSERT_EQ(remove("filler"), 0);
  ::testing::internal::CaptureStdout();
  drag(200, 150, 600, 450);
  output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(output, "");
  EXPECT_EQ(differenceFromFile(snapshotName(1)), "");
  EXPECT_EQ(joined(listing()), joined({"Color Maps/", "Fractal number 1.bmp", "Save.bmp"}));
  EXPECT_EQ(shutDown(), 1);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

}  // namespace
