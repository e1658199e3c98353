// The real program on a native Wayland display: sway's headless backend,
// run as an unprivileged user with no X server anywhere, screenshots taken
// with grim, keys typed with wtype and the pointer moved and pressed
// through wayvnc (sway gives its headless seat a keyboard or a pointer only
// while such a virtual one exists).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "display_fixture.h"

namespace {

// The viewer's window in sway's tree, as "KIND X Y WIDTH HEIGHT".
const char TREE_QUERY[] = R"(
import json, sys
def walk(n):
    if n.get("app_id") == "quendrik":
        r = n["rect"]
        print(n["type"], r["x"], r["y"], r["width"], r["height"])
    for c in n["nodes"] + n["floating_nodes"]:
        walk(c)
walk(json.load(sys.stdin))
)";

// sway's own files (its socket, the Wayland socket, its configuration) in
// a runtime folder of the unprivileged user's.
class OnWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    waylandDisplay.clear();
    swaySocket.clear();
    root = std::make_unique<TempDir>();
    runDir = root->path() + "/run";
    copyPalette(runDir);
    char pattern[] = "/tmp/quendrik-wayland-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    runtimeDir = pattern;
    if (geteuid() == 0) {
      ASSERT_EQ(chown(pattern, NOBODY, NOBODY), 0);
    }
    // An output of 1024x768 in layout pixels at the fixture's scale; unless
    // the fixture leaves sway's own tiling to place it, the window floats
    // at the top left of the output.
    std::string size = std::to_string(1024 * scale) + "x" + std::to_string(768 * scale);
    writeFile(runtimeDir + "/sway.conf",
              "output HEADLESS-1 resolution " + size + " scale " + std::to_string(scale) +
                  " position 0 0\n"
                  "default_border none\n"
                  "default_floating_border none\n"
                  // A pointer's cursor, drawn into the output, would be in
                  // the screenshots; it goes once the pointer rests.
                  "seat * hide_cursor 200\n" +
                  (floatAtTopLeft ? "for_window [app_id=\".*\"] floating enable, move position 0 0\n"
                                  : ""));
    chmod((runtimeDir + "/sway.conf").c_str(), 0644);
    Launch launch;
    launch.argv = {"sway", "-c", runtimeDir + "/sway.conf"};
    launch.env = {inheritedPath(), "XDG_RUNTIME_DIR=" + runtimeDir, "HOME=" + runtimeDir,
                  "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"};
    launch.dir = runtimeDir;
    launch.err = root->path() + "/sway.err";
    launch.user = NOBODY;
    compositor.pid = spawn(launch);
    ASSERT_TRUE(waitUntil([&] { return findSockets(); }, 20000))
        << "sway did not start (tools/setup.sh test installs it): " << readFile(launch.err);
    // SDL 2.26 can crash when a seat's first keyboard comes while its window
    // is open (modifiers before the keymap), so one is there from the start.
    keyboard.pid = spawn(client({"wtype", "-s", "600000", "x"}));
    ASSERT_TRUE(waitUntil([&] { return sway("-t get_seats").find("\"keyboard\"") != std::string::npos; },
                          20000))
        << sway("-t get_seats");
  }

  void TearDown() override {
    program.wait(0);
    vnc.wait(0);
    keyboard.wait(0);
    compositor.wait(0);
    shell("rm -rf '" + runtimeDir + "'");
    root.reset();
  }

  bool findSockets() {
    for (const std::string& name : listing(runtimeDir)) {
      if (name.starts_with("wayland-") && !name.ends_with(".lock")) waylandDisplay = name;
      if (name.starts_with("sway-ipc.")) swaySocket = runtimeDir + "/" + name;
    }
    return !waylandDisplay.empty() && !swaySocket.empty();
  }

  // The environment of the compositor's clients.
  std::vector<std::string> clientEnv() {
    return {inheritedPath(), "XDG_RUNTIME_DIR=" + runtimeDir, "WAYLAND_DISPLAY=" + waylandDisplay};
  }

  // A client of the compositor, run as the test's own user.
  Launch client(const std::vector<std::string>& argv) {
    Launch launch;
    launch.argv = argv;
    launch.env = clientEnv();
    launch.dir = runDir;
    return launch;
  }

  std::string sway(const std::string& arguments) {
    return shell("swaymsg -s '" + swaySocket + "' " + arguments);
  }

  void startProgram() {
    Launch launch = programLaunch(clientEnv(), runDir, root->path());
    program.pid = spawn(launch);
    std::string named = std::string("\"name\": \"") + TITLE + "\"";
    ASSERT_TRUE(waitUntil([&] { return sway("-t get_tree").find(named) != std::string::npos; },
                          20000))
        << readFile(launch.out) << readFile(launch.err);
  }

  void type(const std::vector<std::string>& argv) {
    Child typist(spawn(client(argv)));
    EXPECT_EQ(typist.wait(10000), 0);
  }

  // Where sway placed the viewer's window: its kind of container
  // ("floating_con" or "con") and its rectangle in layout pixels.
  struct Place {
    std::string kind;
    int x = 0, y = 0, width = 0, height = 0;
  };
  Place windowPlace() {
    std::string found = sway(std::string("-t get_tree | python3 -c '") + TREE_QUERY + "'");
    Place place;
    char kind[32] = "";
    if (sscanf(found.c_str(), "%31s %d %d %d %d", kind, &place.x, &place.y, &place.width,
               &place.height) == 5) {
      place.kind = kind;
    }
    return place;
  }

  // Empty once the output shows `want` with its top left at (left, top) in
  // layout pixels, each of its pixels as a block of scale x scale screen
  // pixels of its colour; else (after 20 s) the first difference of the
  // last look.
  std::string waitForScreen(SDL_Surface* want, int left = 0, int top = 0) {
    std::string shot = root->path() + "/screen.ppm";
    std::string difference;
    waitUntil(
        [&] {
          Child grim(spawn(client({"grim", "-t", "ppm", shot})));
          grim.wait(10000);
          difference = screenDifference(readFile(shot), left, top, want);
          return difference.empty();
        },
        20000);
    return difference;
  }

  std::string screenDifference(const std::string& ppm, int left, int top, SDL_Surface* want) {
    int width = 0, height = 0, maximum = 0, header = 0;
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &header) != 3 ||
        maximum != 255 || ppm.size() < size_t(header) + 1 + size_t(width) * height * 3) {
      return ppm.empty() ? "no screenshot" : "a screenshot of a kind not read here";
    }
    if ((left + int(WINDOW_WIDTH)) * scale > width || (top + int(WINDOW_HEIGHT)) * scale > height) {
      return "the picture does not fit a screenshot of " + std::to_string(width) + "x" +
             std::to_string(height);
    }
    const auto* pixels = reinterpret_cast<const unsigned char*>(ppm.data()) + header + 1;
    for (int y = 0; y < int(WINDOW_HEIGHT); ++y) {
      for (int x = 0; x < int(WINDOW_WIDTH); ++x) {
        uint32_t wanted = static_cast<const uint32_t*>(want->pixels)[y * want->pitch / 4 + x];
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            int sx = (left + x) * scale + dx, sy = (top + y) * scale + dy;
            const unsigned char* p = pixels + (size_t(sy) * width + sx) * 3;
            uint32_t got = SDL_MapRGB(want->format, p[0], p[1], p[2]);
            if (got != wanted) {
              char text[160];
              snprintf(text, sizeof text, "%d, %d (screen %d, %d): got 0x%08x, want 0x%08x", x, y,
                       sx, sy, got, wanted);
              return text;
            }
          }
        }
      }
    }
    return "";
  }

  // A pointer on the seat: wayvnc's (its keyboard, like wtype's, comes
  // before the window). wayvnc 0.5 (Debian 12) puts its pointer on the
  // seat as it starts, 0.9 (Debian 13) one for each client as it connects:
  // here it is ready once it listens.
  void startPointer() {
    vncSocket = runtimeDir + "/vnc.sock";
    writeFile(runtimeDir + "/wayvnc.conf", "");
    Launch launch = client({"wayvnc", "-C", runtimeDir + "/wayvnc.conf", "-u", vncSocket});
    launch.err = root->path() + "/wayvnc.err";
    vnc.pid = spawn(launch);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(vncSocket); }, 20000))
        << "wayvnc does not listen (tools/setup.sh test installs wayvnc): "
        << readFile(launch.err);
  }

  // A drag with the first button between two points of the window (its
  // top left at (left, top) in layout pixels), through the pointer.
  void drag(int pressX, int pressY, int releaseX, int releaseY, int left = 0, int top = 0) {
    // wayvnc takes positions in the output's own pixels.
    auto at = [&](int x, int y, int buttons) {
      return std::to_string((left + x) * scale) + "," + std::to_string((top + y) * scale) + "," +
             std::to_string(buttons);
    };
    int midX = (pressX + releaseX) / 2, midY = (pressY + releaseY) / 2;
    Child pointer(spawn(client({"python3", QUENDRIK_RFB_POINTER, vncSocket, at(pressX, pressY, 0),
                                at(pressX, pressY, 1), at(midX, midY, 1),
                                at(releaseX, releaseY, 1), at(releaseX, releaseY, 0)})));
    ASSERT_EQ(pointer.wait(20000), 0) << readFile(root->path() + "/wayvnc.err");
  }

  // What the fixture's sway is like; a derived fixture's constructor
  // changes them.
  int scale = 1;
  bool floatAtTopLeft = true;

  std::unique_ptr<TempDir> root;
  std::string runDir;
  std::string runtimeDir;
  std::string waylandDisplay;
  std::string swaySocket;
  Child compositor;
  Child keyboard;
  Child vnc;
  std::string vncSocket;
  Child program;
};

TEST_F(OnWayland, ShowsExactPicturesAnswersAKeyIdlesCheaplyAndClosesWithStatusOne) {
  Surface start = referencePicture(Picture::smooth, START, START_UP_LIMIT);
  Surface limitOf1 = referencePicture(Picture::smooth, START, referenceKeyLimit(SDLK_1));

  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(readFile("/proc/" + std::to_string(program.pid) + "/maps").find("libwayland-client"),
            std::string::npos)
      << "not on SDL's Wayland driver";
  EXPECT_EQ(waitForScreen(start.get()), "");

  // Idle, the viewer sleeps on its Wayland connection; waking to look for
  // events every few milliseconds would cost several times the bound.
  pauseMs(2000);
  uint64_t before = cpuTimeNs(program.pid);
  pauseMs(4000);
  double share = double(cpuTimeNs(program.pid) - before) / 4e9;
  EXPECT_LT(share, 0.005) << "an idle viewer used " << share * 100 << "% of a core";

  type({"wtype", "1"});
  EXPECT_EQ(waitForScreen(limitOf1.get()), "");

  sway("kill");
  EXPECT_EQ(program.wait(10000), 1);
  EXPECT_EQ(readFile(root->path() + "/program.out"), PALETTE_LOADED);
}

// Drags made with a real pointer on the compositor's seat: wayvnc gives
// the headless seat a virtual one, moved and pressed through its VNC
// socket by tests/rfb_pointer.py. Each drag's snapshot and the picture on
// screen are what the same commands draw in process, and `z` then zooms
// about where the drag left the pointer.
struct WaylandDrag {
  const char* name;
  int pressX, pressY, releaseX, releaseY;
};
const WaylandDrag WAYLAND_DRAGS[] = {
    {"right and down", 100, 100, 500, 400},
    {"left and down", 600, 200, 200, 500},
};

TEST_F(OnWayland, DragsWithAPointerZoomAndSaveAndZZoomsAboutThePointer) {
  std::vector<Surface> dragged, zoomed;
  runInProcess([&] {
    for (size_t i = 0; i < std::size(WAYLAND_DRAGS); ++i) {
      const WaylandDrag& d = WAYLAND_DRAGS[i];
      pressCommand(d.pressX, d.pressY);
      releaseCommand(d.releaseX, d.releaseY);
      dragged.push_back(copyOf(gView->image));
      runKeyCommand(SDLK_z, d.releaseX, d.releaseY);
      zoomed.push_back(copyOf(gView->image));
    }
  });
  ASSERT_EQ(zoomed.size(), std::size(WAYLAND_DRAGS));
  Surface start = referencePicture(Picture::smooth, START, START_UP_LIMIT);

  startPointer();
  ASSERT_FALSE(HasFatalFailure());

  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(waitForScreen(start.get()), "");
  for (size_t i = 0; i < std::size(WAYLAND_DRAGS); ++i) {
    const WaylandDrag& d = WAYLAND_DRAGS[i];
    SCOPED_TRACE(d.name);
    ASSERT_NO_FATAL_FAILURE(drag(d.pressX, d.pressY, d.releaseX, d.releaseY));
    std::string saved = runDir + "/" + snapshotName(int(i));
    ASSERT_TRUE(waitUntil([&] { return access(saved.c_str(), F_OK) == 0; }, 20000)) << saved;
    EXPECT_EQ(differenceFromFile(saved, dragged[i].get()), "");
    EXPECT_EQ(waitForScreen(dragged[i].get()), "");
    type({"wtype", "z"});
    EXPECT_EQ(waitForScreen(zoomed[i].get()), "");
  }
  EXPECT_NE(access((runDir + "/" + snapshotName(int(std::size(WAYLAND_DRAGS)))).c_str(), F_OK), 0)
      << "a snapshot more than the drags";
  sway("kill");
  EXPECT_EQ(program.wait(10000), 1);
  EXPECT_EQ(readFile(root->path() + "/program.out"), PALETTE_LOADED);
}

// sway's own placing, with no rule of the test's: the window says its size
// is fixed, so sway floats it at 800x600 where tiling would stretch it to
// the whole output, and the picture is exact. On an output scaled by 2 each
// pixel of the picture is a 2x2 block of its colour, not smoothed.
class OnPlainSway : public OnWayland, public ::testing::WithParamInterface<int> {
 protected:
  OnPlainSway() {
    floatAtTopLeft = false;
    scale = GetParam();
  }
};

TEST_P(OnPlainSway, TheWindowFloatsAtItsOwnSizeAndShowsTheExactPicture) {
  Surface start = referencePicture(Picture::smooth, START, START_UP_LIMIT);
  Surface dragged(nullptr, SDL_FreeSurface);
  runInProcess([&] {
    pressCommand(100, 100);
    releaseCommand(500, 400);
    dragged = copyOf(gView->image);
  });
  startPointer();
  ASSERT_FALSE(HasFatalFailure());
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  Place place = windowPlace();
  EXPECT_EQ(place.kind, "floating_con");
  EXPECT_EQ(place.width, int(WINDOW_WIDTH));
  EXPECT_EQ(place.height, int(WINDOW_HEIGHT));
  EXPECT_EQ(waitForScreen(start.get(), place.x, place.y), "");

  // The pointer's positions reach the viewer in the picture's pixels.
  ASSERT_NO_FATAL_FAILURE(drag(100, 100, 500, 400, place.x, place.y));
  std::string saved = runDir + "/" + snapshotName(0);
  ASSERT_TRUE(waitUntil([&] { return access(saved.c_str(), F_OK) == 0; }, 20000)) << saved;
  EXPECT_EQ(differenceFromFile(saved, dragged.get()), "");
  EXPECT_EQ(waitForScreen(dragged.get(), place.x, place.y), "");
}

INSTANTIATE_TEST_SUITE_P(OutputScale, OnPlainSway, ::testing::Values(1, 2));

// The compositor going away is the display going away, as the X server
// being killed is: the viewer says so and ends with a status of its own,
// not the silent status 1 of a close. sway ending in order (its own
// SIGTERM) and sway crashing (SIGKILL) close the connection alike.
TEST_F(OnWayland, LosingTheCompositorEndsWithStatusThreeAndSaysSo) {
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {{"sway ends", SIGTERM}, {"sway crashes", SIGKILL}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!first) {
      TearDown();
      SetUp();
      ASSERT_FALSE(HasFatalFailure());
    }
    first = false;
    startProgram();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(kill(compositor.pid, c.signal), 0);
    EXPECT_EQ(program.wait(10000), 3);
    EXPECT_EQ(readFile(root->path() + "/program.out"),
              std::string(PALETTE_LOADED) + "Lost the connection to the display. Quitting...\n");
  }
}

}  // namespace
