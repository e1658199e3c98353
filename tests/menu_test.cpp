// The desktop menu's launcher: it starts the viewer in a folder of its own
// inside the user's pictures folder, made when missing, holding a link to
// the installed palette; where that folder cannot be had, in a folder that
// can; and where none can, it says so on the desktop. Here the launcher is
// configured to start `pwd` in place of the viewer, so that it says where
// the viewer would work.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// What one start of the launcher did.
struct MenuRun {
  int status;
  std::string folder;  // where the viewer was started (pwd's line)
  std::string err;
};

MenuRun runMenu(const std::string& logs, const std::vector<std::string>& env, uid_t user = 0) {
  Launch launch;
  launch.argv = {QUENDRIK_MENU_TEST};
  launch.env = env;
  launch.out = logs + "/out";
  launch.err = logs + "/err";
  launch.user = user;
  int status = waitForExit(spawn(launch), 10000);
  std::string out = readFile(launch.out);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return {status, out, readFile(launch.err)};
}

// Where the pictures folder cannot hold the viewer's folder or the link to
// the palette, the viewer works in quendrik in the user's data folder, or
// failing that in a private folder in /tmp: a start from the menu always
// ends in a viewer. Cases marked unprivileged run as nobody, as root writes
// into read-only folders.
TEST(MenuLauncher, FallsBackToAFolderThatCanHoldThePictures) {
  struct Case {
    const char* name;
    void (*prepare)(const std::string& home);
    bool unprivileged;
    bool homeSet;
    const char* folder;  // "~" for the home folder; "/tmp/" a new folder there
  } cases[] = {
      {"a file where the folder goes",
       [](const std::string& home) {
         fs::create_directories(home + "/Pictures");
         writeFile(home + "/Pictures/Quendrik", "a file");
       },
       false, true, "~/.local/share/quendrik"},
      {"a read-only pictures folder",
       [](const std::string& home) {
         fs::create_directories(home + "/Pictures");
         chmod((home + "/Pictures").c_str(), 0555);
       },
       true, true, "~/.local/share/quendrik"},
      {"a read-only home folder", [](const std::string& home) { chmod(home.c_str(), 0555); }, true,
       true, "/tmp/"},
      // nobody's home folder does not exist.
      {"no HOME", [](const std::string&) {}, true, false, "/tmp/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string home = dir.path() + "/home";
    fs::create_directories(home);
    if (c.unprivileged) chown(home.c_str(), NOBODY, NOBODY);
    c.prepare(home);
    if (c.unprivileged && geteuid() != 0 && getuid() != NOBODY) {
      GTEST_SKIP() << "needs root to run the launcher as nobody";
    }
    std::vector<std::string> env = {inheritedPath()};
    if (c.homeSet) env.push_back("HOME=" + home);
    MenuRun run = runMenu(dir.path(), env, c.unprivileged ? NOBODY : 0);
    EXPECT_EQ(run.status, 0) << run.err;
    std::string want = c.folder[0] == '~' ? home + (c.folder + 1) : c.folder;
    if (want == "/tmp/") {
      EXPECT_TRUE(run.folder.starts_with("/tmp/quendrik.")) << run.folder;
    } else {
      EXPECT_EQ(run.folder, want);
    }
    EXPECT_NE(run.err.find("pictures are saved in " + run.folder + "\n"), std::string::npos)
        << run.err;
    if (!run.folder.empty()) {
      EXPECT_EQ(fs::read_symlink(run.folder + "/Color Maps"), QUENDRIK_TEST_PALETTE_DIR);
      if (run.folder.starts_with("/tmp/quendrik.")) fs::remove_all(run.folder);
    }
    chmod(home.c_str(), 0755);
    chmod((home + "/Pictures").c_str(), 0755);
  }
}

// A pictures folder on a drive formatted for other systems (exFAT) cannot
// hold the link to the palette: the viewer works in the data folder.
TEST(MenuLauncher, APicturesFolderOnExfatFallsBackToTheDataFolder) {
  TempDir dir;
  std::string home = dir.path() + "/home";
  fs::create_directories(home);
  ExfatMount exfat(home + "/Pictures");
  if (!exfat.mounted) GTEST_SKIP() << exfat.why;
  MenuRun run = runMenu(dir.path(), {inheritedPath(), "HOME=" + home});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.folder, home + "/.local/share/quendrik");
  EXPECT_EQ(fs::read_symlink(run.folder + "/Color Maps"), QUENDRIK_TEST_PALETTE_DIR);
  EXPECT_NE(run.err.find("cannot work in " + home + "/Pictures/Quendrik\n"), std::string::npos)
      << run.err;
}

// With no folder to be had anywhere, the launcher says why where a menu's
// user sees it (a desktop notification, here a stand-in that notes what it
// was asked to show), and the viewer does not start.
TEST(MenuLauncher, SaysWhyOnTheDesktopWhenNoFolderCanBeHad) {
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the launcher as nobody";
  std::string home = dir.path() + "/home";
  std::string tools = dir.path() + "/tools";
  std::string shown = dir.path() + "/shown";
  fs::create_directories(home);
  fs::create_directories(tools);
  fs::create_directories(dir.path() + "/readonly");
  chmod(home.c_str(), 0555);
  chmod((dir.path() + "/readonly").c_str(), 0555);
  writeFile(tools + "/notify-send", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + shown + "'\n");
  chmod((tools + "/notify-send").c_str(), 0755);
  writeFile(shown, "");
  chown(shown.c_str(), NOBODY, NOBODY);
  MenuRun run = runMenu(dir.path(),
                        {"PATH=" + tools + ":/usr/bin:/bin", "HOME=" + home,
                         "TMPDIR=" + dir.path() + "/readonly"},
                        NOBODY);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.folder, "");
  std::string why = "no folder to save pictures in: " + home + "/Pictures, " + home +
                    "/.local/share and " + dir.path() + "/readonly all refuse";
  EXPECT_EQ(readFile(shown), "--app-name=Quendrik|Quendrik could not start|" + why + "|");
  EXPECT_NE(run.err.find("quendrik-menu: " + why + "\n"), std::string::npos) << run.err;
}

// Several starts at once on first use (a double click, say): each starts a
// viewer in the same folder, and none puts a link inside the installed
// palette folder by following the link another has just made.
TEST(MenuLauncher, StartsAtOnceEachStartAViewerAndLeaveThePaletteFolderAlone) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    std::string home = dir.path() + "/home";
    fs::create_directories(home);
    std::vector<Launch> launches(3);
    std::vector<pid_t> started;
    for (size_t i = 0; i < launches.size(); ++i) {
      launches[i].argv = {QUENDRIK_MENU_TEST};
      launches[i].env = {inheritedPath(), "HOME=" + home};
      launches[i].out = dir.path() + "/out" + std::to_string(i);
      launches[i].err = dir.path() + "/err" + std::to_string(i);
    }
    for (const Launch& l : launches) started.push_back(spawn(l));
    for (size_t i = 0; i < launches.size(); ++i) {
      EXPECT_EQ(waitForExit(started[i], 10000), 0) << readFile(launches[i].err);
      EXPECT_EQ(readFile(launches[i].out), home + "/Pictures/Quendrik\n");
    }
    EXPECT_EQ(fs::read_symlink(home + "/Pictures/Quendrik/Color Maps"), QUENDRIK_TEST_PALETTE_DIR);
    std::string planted = std::string(QUENDRIK_TEST_PALETTE_DIR) + "/Color Maps";
    if (fileExists(planted)) {
      fs::remove(planted);
      FAIL() << "a link was put inside the palette folder";
    }
  }
}

}  // namespace
