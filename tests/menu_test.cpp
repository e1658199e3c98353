// The desktop menu's launcher: it starts the viewer in a folder of its own
// inside the user's pictures folder, made when missing, holding a link to
// the installed palette. Here the launcher is configured to start `pwd`
// in place of the viewer, so that it says where the viewer would work.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process_support.h"
#include "support.h"

#ifndef QUENDRIK_MENU_TEST
#error "QUENDRIK_MENU_TEST must name the launcher configured to run pwd"
#endif
#ifndef QUENDRIK_TEST_PALETTE_DIR
#error "QUENDRIK_TEST_PALETTE_DIR must name the palette folder the launcher links to"
#endif

namespace {

namespace fs = std::filesystem;

struct MenuCase {
  const char* name;
  const char* userDirs;  // ~/.config/user-dirs.dirs; null: no such file
  const char* folder;    // where the viewer works, "~" for the home folder
};

TEST(MenuLauncher, StartsTheViewerInAQuendrikFolderOfThePicturesFolder) {
  const MenuCase cases[] = {
      {"no user-dirs.dirs", nullptr, "~/Pictures/Quendrik"},
      {"pictures in a folder of the home folder", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "~/Bilder/Quendrik"},
      {"pictures at an absolute path, the last line counting",
       "XDG_PICTURES_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
       "XDG_PICTURES_DIR=\"/ABS/shared pictures\"\n",
       "/ABS/shared pictures/Quendrik"},
      {"pictures set to the home folder itself", "XDG_PICTURES_DIR=\"$HOME/\"\n",
       "~/Pictures/Quendrik"},
      {"a value the file format does not allow", "XDG_PICTURES_DIR=\"relative/pics\"\n",
       "~/Pictures/Quendrik"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string home = dir.path() + "/home dir";
    fs::create_directories(home + "/.config");
    auto expand = [&](std::string text) {
      if (text.starts_with("~")) return home + text.substr(1);
      size_t at = text.find("/ABS");
      if (at == std::string::npos) return text;
      return text.substr(0, at) + dir.path() + text.substr(at + 4);
    };
    if (c.userDirs != nullptr) writeFile(home + "/.config/user-dirs.dirs", expand(c.userDirs));
    Launch launch;
    launch.argv = {QUENDRIK_MENU_TEST};
    launch.env = {inheritedPath(), "HOME=" + home};
    launch.out = dir.path() + "/out";
    launch.err = dir.path() + "/err";
    EXPECT_EQ(waitForExit(spawn(launch), 10000), 0) << readFile(launch.err);
    std::string folder = expand(c.folder);
    EXPECT_EQ(readFile(launch.out), folder + "\n");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::read_symlink(folder + "/Color Maps"), QUENDRIK_TEST_PALETTE_DIR);
    EXPECT_FALSE(fileExists(home + "/" + START_PICTURE));
  }
}

// A second start finds the folder and its link made; a "Color Maps" of the
// user's own is never replaced.
TEST(MenuLauncher, LeavesWhatIsAlreadyInTheFolder) {
  TempDir dir;
  std::string home = dir.path() + "/home";
  std::string folder = home + "/Pictures/Quendrik";
  fs::create_directories(folder + "/Color Maps");
  writeFile(folder + "/Color Maps/mine.png", "the user's own");
  Launch launch;
  launch.argv = {QUENDRIK_MENU_TEST};
  launch.env = {inheritedPath(), "HOME=" + home};
  launch.out = dir.path() + "/out";
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(waitForExit(spawn(launch), 10000), 0);
    EXPECT_EQ(readFile(launch.out), folder + "\n");
  }
  EXPECT_FALSE(fs::is_symlink(folder + "/Color Maps"));
  EXPECT_EQ(readFile(folder + "/Color Maps/mine.png"), "the user's own");
}

}  // namespace
