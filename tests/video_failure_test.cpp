// The program without a display, and with a display that goes away under
// it: each run must end on its own, promptly, with a message and a status
// that is neither success nor the normal quit. Runs the real program, under
// an Xvfb of its own where a display is needed.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "process_support.h"

#ifndef QUENDRIK_BINARY
#error "QUENDRIK_BINARY must name the program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The program in the working directory with the environment `env`, its
// standard output and error into program.out and program.err there.
pid_t startProgram(const std::vector<std::string>& env) {
  return spawn(programLaunch(env, ".", "."));
}

struct NoDisplayCase {
  const char* name;
  std::vector<std::string> env;  // the whole environment
  std::string message;
  std::string reason;  // the last line on standard error; empty: not checked
};

// A display number that no server holds, as far as the file system shows.
std::string unservedDisplay() {
  for (int n = 4000; n < 5000; ++n) {
    std::string s = std::to_string(n);
    if (!fileExists("/tmp/.X11-unix/X" + s) && !fileExists("/tmp/.X" + s + "-lock")) return ":" + s;
  }
  return ":4999";
}

TEST(VideoFailure, NoDisplayEndsAtOnceWithAMessage) {
  const std::string noDisplay = "Couldn't set video mode! Quitting...";
  const std::string unserved = unservedDisplay();
  const NoDisplayCase cases[] = {
      {"no DISPLAY", environmentWith({"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}),
       noDisplay, "No display: DISPLAY is not set\n"},
      // As a launcher that hands on no environment at all starts it.
      {"nothing but PATH", {inheritedPath()}, noDisplay, "No display: DISPLAY is not set\n"},
      {"a DISPLAY nobody serves",
       environmentWith({"DISPLAY=" + unserved, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}),
       noDisplay,
       "No display: cannot connect to DISPLAY " + unserved + "\n"},
      {"X11 asked for, no DISPLAY",
       environmentWith({"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"}),
       "Couldn't initalize SDL!",
       ""},
  };
  for (const NoDisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir dir;
    Child program(startProgram(c.env));
    int status = program.wait(30000);
    std::string errors = readFile("program.err");
    EXPECT_EQ(status, 2) << "stderr: " << errors;
    EXPECT_EQ(readFile("program.out"), c.message);
    // Why, on a line of its own after whatever the libraries said there.
    if (!c.reason.empty()) {
      EXPECT_TRUE(errors == c.reason || errors.ends_with("\n" + c.reason)) << errors;
    }
    EXPECT_FALSE(fileExists(START_PICTURE));
  }
}

// The X server killed under a running viewer: Xlib's connection breaks, and
// the program must say so and end, not spin or wait forever.
TEST(VideoFailure, DisplayGoneEndsWithAMessage) {
  ProgramDir dir;
  Xvfb server(dir.path());
  ASSERT_NE(server.display, "") << server.why;
  Child program(startProgram(
      environmentWith({"DISPLAY=" + server.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="})));
  ASSERT_GT(program.pid, 0) << "the program could not be started";
  // Save.bmp is written just before the display loop starts.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (!fileExists(START_PICTURE) && Clock::now() < deadline) {
    int status = 0;
    ASSERT_EQ(waitpid(program.pid, &status, WNOHANG), 0)
        << "the program ended early: " << readFile("program.out") << readFile("program.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fileExists(START_PICTURE))
      << "the program never got going: " << readFile("program.out");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  ASSERT_GT(server.server.pid, 0);
  kill(server.server.pid, SIGKILL);
  server.server.wait(5000);

  int status = program.wait(30000);
  EXPECT_EQ(status, 3) << "stderr: " << readFile("program.err");
  EXPECT_EQ(readFile("program.out"),
            std::string(PALETTE_LOADED) + "Lost the connection to the display. Quitting...\n");
}

}  // namespace
