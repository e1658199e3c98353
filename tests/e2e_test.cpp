// The real program, driven as a user drives it: started under a virtual X
// display of the test's own, given keys and mouse drags through the X test
// extension, and judged by its title, exit status, saved snapshots and what
// its window shows. The expected pictures come from the same commands run
// in process under the dummy driver.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "reference.h"
#include "render/render.h"

#ifndef QUENDRIK_BINARY
#error "QUENDRIK_BINARY must name the program under test"
#endif

namespace {

namespace fs = std::filesystem;
using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
using Clock = std::chrono::steady_clock;

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls until the condition holds or the time is up; says which.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    pause(50);
  }
}

// ---- Processes ----------------------------------------------------------------

// Starts argv[0] (looked up in PATH) in `dir` with exactly the environment
// given, standard output and error into files, and `passFd` (if not -1)
// handed on as descriptor 3.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& dir, const std::string& out, const std::string& err,
            int passFd = -1) {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls from here to exec. A test that dies takes
  // its display server and program with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
  if (passFd >= 0 && dup2(passFd, 3) < 0) _exit(126);
  execvpe(args[0], args.data(), envp.data());
  _exit(127);
}

// The exit status, 128 + the signal for a killed process, or -1 when it is
// still running after timeoutMs (it is then killed).
int waitForExit(pid_t pid, int timeoutMs) {
  int status = 0;
  bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Runs a shell command (bounded to 10 s) and returns its standard output.
std::string shell(const std::string& command) {
  std::string text;
  FILE* pipe = popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string inheritedPath() {
  const char* path = getenv("PATH");
  return std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
}

// ---- Pictures -------------------------------------------------------------------

Surface copyOf(SDL_Surface* image) {
  return Surface(SDL_ConvertSurface(image, image->format, 0), SDL_FreeSurface);
}

// A window dump in XWD format as a picture in the view image's format, or
// null with the reason in `why`.
Surface readXwd(const std::string& name, std::string& why) {
  std::string data = readFile(name);
  auto field = [&](size_t i) -> uint32_t {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + i * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  Surface none(nullptr, SDL_FreeSurface);
  if (data.size() < 100) {
    why = "no window dump";
    return none;
  }
  uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
  uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
  uint32_t masks[3] = {field(14), field(15), field(16)};
  uint32_t colours = field(19);
  size_t start = size_t(headerSize) + size_t(colours) * 12;
  if (field(1) != 7 || format != 2 || bitsPerPixel != 32 ||
      data.size() < start + size_t(bytesPerLine) * height) {
    why = "a window dump of a kind not read here";
    return none;
  }
  Surface picture(makeImage(width, height), SDL_FreeSurface);
  const auto* pixels = reinterpret_cast<const unsigned char*>(data.data()) + start;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = pixels + size_t(y) * bytesPerLine + size_t(x) * 4;
      uint32_t v = byteOrder == 0
                       ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                       : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
      Uint8 rgb[3];
      for (int c = 0; c < 3; ++c) {
        uint32_t m = masks[c];
        int shift = m != 0 ? __builtin_ctz(m) : 0;
        rgb[c] = static_cast<Uint8>((v & m) >> shift);
      }
      putPixel(picture.get(), x, y, SDL_MapRGB(picture->format, rgb[0], rgb[1], rgb[2]));
    }
  }
  return picture;
}

// ---- The display ------------------------------------------------------------------

// A virtual X display for one test, on a display number the server picks
// itself among the free ones, and the program running on it.
class OnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::make_unique<TempDir>();
    fs::create_directory("run");
    ASSERT_EQ(chdir("run"), 0);
    copyPalette();
    ASSERT_EQ(chdir(root->path().c_str()), 0);
    runDir = root->path() + "/run";

    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    xvfb = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                 {inheritedPath()}, root->path(), root->path() + "/xvfb.out",
                 root->path() + "/xvfb.err", fds[1]);
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    Clock::time_point end = Clock::now() + std::chrono::seconds(15);
    while (number.find('\n') == std::string::npos && Clock::now() < end) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, size_t(n));
    }
    close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos)
        << "Xvfb did not start (is it installed? tools/setup.sh test): "
        << readFile(root->path() + "/xvfb.err");
    display = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", display.c_str(), 1);
  }

  void TearDown() override {
    if (program > 0) waitForExit(program, 0);
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitForExit(xvfb, 5000);
    }
    unsetenv("DISPLAY");
    root.reset();
  }

  // Starts the program on the display and finds its window.
  void startProgram() {
    program = spawn({QUENDRIK_BINARY}, {inheritedPath(), "DISPLAY=" + display}, runDir,
                    root->path() + "/program.out", root->path() + "/program.err");
    bool found = waitUntil(
        [&] {
          window = shell("xdotool search --name '^Quendrik v2\\.0'");
          window = window.substr(0, window.find('\n'));
          return !window.empty();
        },
        20000);
    ASSERT_TRUE(found) << "no window; the program said: " << readFile(root->path() + "/program.out");
    xdo("windowfocus " + window);
    xdo("mousemove --window " + window + " 400 300");
  }

  void xdo(const std::string& arguments) { shell("xdotool " + arguments); }
  std::string title() { return shell("xdotool getwindowname " + window); }

  bool waitForTitle(const std::string& want) {
    return waitUntil([&] { return title() == want; }, 20000);
  }

  // Empty once the window shows `want`, else (after 20 s) the first
  // difference of the last look.
  std::string waitForWindow(SDL_Surface* want) {
    std::string dump = root->path() + "/window.xwd";
    std::string difference;
    waitUntil(
        [&] {
          shell("xwd -silent -id " + window + " -out '" + dump + "'");
          Surface shown = readXwd(dump, difference);
          if (shown != nullptr) difference = firstDifference(shown.get(), want);
          return difference.empty();
        },
        20000);
    return difference;
  }

  // A drag with the first button, paced so that the program has taken in
  // each pointer move before the button changes: the commands use the
  // pointer position read when handleEvents starts, not the events' own.
  void drag(int pressX, int pressY, int releaseX, int releaseY) {
    xdo("mousemove --window " + window + " " + std::to_string(pressX) + " " + std::to_string(pressY));
    pause(500);
    xdo("mousedown 1");
    pause(500);
    xdo("mousemove --window " + window + " " + std::to_string(releaseX) + " " +
        std::to_string(releaseY));
    pause(500);
    xdo("mouseup 1");
  }

  std::unique_ptr<TempDir> root;
  std::string runDir;
  std::string display;
  std::string window;
  pid_t xvfb = -1;
  pid_t program = -1;
};

TEST_F(OnDisplay, StartsWithThePlainTitleAndEscapeQuitsWithStatusOne) {
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(waitForTitle("Quendrik v2.0")) << title();
  std::string geometry = shell("xdotool getwindowgeometry " + window);
  EXPECT_NE(geometry.find("Geometry: 800x600"), std::string::npos) << geometry;
  EXPECT_TRUE(fs::is_regular_file(runDir + "/Save.bmp"));
  xdo("key Escape");
  int status = waitForExit(program, 10000);
  program = -1;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(readFile(root->path() + "/program.out"), "IMG_Load Successful! \n");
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
  TempDir dir;
  copyPalette();
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(startUp(), 0);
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
  EXPECT_EQ(shutDown(), 1);
  unsetenv("SDL_VIDEODRIVER");
}

TEST_F(OnDisplay, ASessionOfKeysAndDragsShowsAndSavesWhatTheCommandsDraw) {
  Expected want;
  computeExpected(want);
  ASSERT_FALSE(HasFatalFailure());
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(waitForTitle("Quendrik v2.0")) << title();
  EXPECT_EQ(waitForWindow(want.start.get()), "");

  xdo("key 1");
  EXPECT_TRUE(waitForTitle("Quendrik v2.0 - Render Finished!")) << title();
  EXPECT_EQ(waitForWindow(want.limit100.get()), "");

  drag(100, 100, 500, 400);
  std::string first = runDir + "/Fractal number 0.bmp";
  ASSERT_TRUE(waitUntil([&] { return fs::exists(first); }, 20000));
  EXPECT_EQ(differenceFromFile(first, want.firstDrag.get()), "");
  EXPECT_EQ(waitForWindow(want.firstDrag.get()), "");

  xdo("key c");
  EXPECT_TRUE(waitForTitle("Quendrik v2.0 - Color Table Finished!")) << title();
  EXPECT_EQ(waitForWindow(want.colourTable.get()), "");

  xdo("key 2");
  EXPECT_EQ(waitForWindow(want.limit250.get()), "");

  drag(600, 200, 200, 500);
  std::string second = runDir + "/Fractal number 1.bmp";
  ASSERT_TRUE(waitUntil([&] { return fs::exists(second); }, 20000));
  EXPECT_EQ(differenceFromFile(second, want.secondDrag.get()), "");
  EXPECT_EQ(waitForWindow(want.secondDrag.get()), "");

  xdo("key z");
  EXPECT_EQ(waitForWindow(want.zoomed.get()), "");
  xdo("key b");
  EXPECT_EQ(waitForWindow(want.back.get()), "");
  xdo("key b");
  EXPECT_EQ(waitForWindow(want.backAgain.get()), "");

  xdo("key Escape");
  int status = waitForExit(program, 10000);
  program = -1;
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(fs::exists(runDir + "/Fractal number 2.bmp"));
  EXPECT_EQ(readFile(root->path() + "/program.out"), "IMG_Load Successful! \n");
}

TEST(WithoutDisplay, SaysSoAndExitsWithStatusTwo) {
  TempDir dir;
  copyPalette();
  // Nothing that names a display or a video driver.
  pid_t pid = spawn({QUENDRIK_BINARY}, {inheritedPath()}, dir.path(), dir.path() + "/out",
                    dir.path() + "/err");
  EXPECT_EQ(waitForExit(pid, 10000), 2);
  std::string said = readFile(dir.path() + "/out");
  EXPECT_TRUE(said == "Couldn't set video mode! Quitting..." || said == "Couldn't initalize SDL!")
      << said;
  EXPECT_FALSE(fs::exists("Save.bmp"));
}

}  // namespace
