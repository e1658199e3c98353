// The desktop entry as a menu runs it: its Exec line, from no particular
// folder, with a home folder and a display and nothing else, as the user
// who runs the test. The entry is the one configured beside the tests (its
// launcher starting the viewer built here), or the one QUENDRIK_DESKTOP_ENTRY
// in the environment names, such as an installed package's.
#include <filesystem>
#include <fstream>
#include <string>

#include "display_fixture.h"

#ifndef QUENDRIK_DESKTOP_ENTRY
#error "QUENDRIK_DESKTOP_ENTRY must name the desktop entry configured for the tests"
#endif

namespace {

namespace fs = std::filesystem;

// The entry's command, or empty when it has none. Quendrik's entry takes no
// files, so its Exec line holds no field codes.
std::string execLine(const std::string& entry) {
  std::ifstream in(entry);
  std::string line;
  bool inMainGroup = false;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) inMainGroup = line == "[Desktop Entry]";
    if (inMainGroup && line.starts_with("Exec=")) return line.substr(5);
  }
  return "";
}

TEST_F(OnDisplay, TheMenuEntryStartsTheViewerInThePicturesFolderWithItsPalette) {
  Surface start(nullptr, SDL_FreeSurface), dragged(nullptr, SDL_FreeSurface);
  runInProcess([&] {
    start = copyOf(gView->image);
    pressCommand(100, 100);
    releaseCommand(500, 400);
    dragged = copyOf(gView->image);
  });
  ASSERT_FALSE(HasFatalFailure());
  std::string entry = copyUnderTest("QUENDRIK_DESKTOP_ENTRY", QUENDRIK_DESKTOP_ENTRY);
  std::string command = execLine(entry);
  ASSERT_NE(command, "") << "no Exec line in " << entry;
  EXPECT_EQ(command.find('%'), std::string::npos) << command;

  std::string home = root->path() + "/home";
  std::string folder = home + "/Pictures/Quendrik";
  fs::create_directories(home);
  Launch launch =
      programLaunch({inheritedPath(), "DISPLAY=" + display, "HOME=" + home}, "/", root->path());
  launch.argv = {"/bin/sh", "-c", command};
  program.pid = spawn(launch);
  takeWindow();
  ASSERT_FALSE(HasFatalFailure());

  std::string saved = folder + "/" + START_PICTURE;
  ASSERT_TRUE(waitUntil([&] { return fs::exists(saved); }, 20000)) << saved;
  EXPECT_EQ(differenceFromFile(saved, start.get()), "");
  EXPECT_FALSE(fs::exists(home + "/" + START_PICTURE));
  drag(100, 100, 500, 400);
  std::string snapshot = folder + "/" + snapshotName(0);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(snapshot); }, 20000)) << snapshot;
  EXPECT_EQ(differenceFromFile(snapshot, dragged.get()), "");
  EXPECT_EQ(waitForWindow(dragged.get()), "");

  xdo("key Escape");
  EXPECT_EQ(programStatus(10000), 1);
  EXPECT_EQ(said(), PALETTE_LOADED) << saidOnErrors();
}

}  // namespace
