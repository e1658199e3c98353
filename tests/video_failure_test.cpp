// The program without a display, and with a display that goes away under
// it: each run must end on its own, promptly, with a message and a status
// that is neither success nor the normal quit. Runs the real program, under
// an Xvfb of its own where a display is needed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"

#ifndef QUENDRIK_BINARY
#error "QUENDRIK_BINARY must name the program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A child process, killed and reaped if the test leaves before it ends.
struct Child {
  pid_t pid = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Starts argv with the environment changed as `env` says (an empty value
// removes the variable), in the working directory, stdout and stderr to
// files there.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int keepFd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open("stderr.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
  int in = open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keepFd) close(fd);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// The exit status, or -1 (after killing it) when it has not ended in time.
int waitFor(Child& child, int seconds) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) {
      child.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, nullptr, 0);
      child.pid = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

// An Xvfb on a display number it picks itself (so it never meets another
// server); empty display when it did not come up in time.
struct Xvfb {
  Child child;
  std::string display;
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    child.pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       "1024x768x24", "-nolisten", "tcp"},
                      {}, fds[1]);
    close(fds[1]);
    std::string number;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      if (c == '\n') {
        display = ":" + number;
        break;
      }
      number += c;
    }
    close(fds[0]);
  }
};

struct NoDisplayCase {
  const char* name;
  std::map<std::string, std::string> env;
  const char* message;
};

// A display number that no server holds, as far as the file system shows.
std::string unservedDisplay() {
  for (int n = 4000; n < 5000; ++n) {
    std::string s = std::to_string(n);
    if (!exists("/tmp/.X11-unix/X" + s) && !exists("/tmp/.X" + s + "-lock")) return ":" + s;
  }
  return ":4999";
}

TEST(VideoFailure, NoDisplayEndsAtOnceWithAMessage) {
  const std::string noDisplay = "Couldn't set video mode! Quitting...";
  const NoDisplayCase cases[] = {
      {"no DISPLAY", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, noDisplay.c_str()},
      {"a DISPLAY nobody serves",
       {{"DISPLAY", unservedDisplay()}, {"WAYLAND_DISPLAY", ""}},
       noDisplay.c_str()},
      {"X11 asked for, no DISPLAY",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}},
       "Couldn't initalize SDL!"},
  };
  for (const NoDisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    copyPalette();
    std::map<std::string, std::string> env = c.env;
    env.emplace("SDL_VIDEODRIVER", "");
    Child program;
    program.pid = spawn({QUENDRIK_BINARY}, env);
    int status = waitFor(program, 30);
    EXPECT_EQ(status, 2) << "stderr: " << readFile("stderr.txt");
    EXPECT_EQ(readFile("stdout.txt"), c.message);
    EXPECT_FALSE(exists("Save.bmp"));
  }
}

// The X server killed under a running viewer: Xlib's connection breaks, and
// the program must say so and end, not spin or wait forever.
TEST(VideoFailure, DisplayGoneEndsWithAMessage) {
  TempDir dir;
  copyPalette();
  Xvfb server;
  ASSERT_NE(server.display, "") << "Xvfb did not start";
  Child program;
  program.pid = spawn({QUENDRIK_BINARY}, {{"DISPLAY", server.display},
                                          {"WAYLAND_DISPLAY", ""},
                                          {"SDL_VIDEODRIVER", ""}});
  // Save.bmp is written just before the display loop starts.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (!exists("Save.bmp") && Clock::now() < deadline) {
    int status = 0;
    ASSERT_EQ(waitpid(program.pid, &status, WNOHANG), 0)
        << "the program ended early: " << readFile("stdout.txt") << readFile("stderr.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(exists("Save.bmp")) << "the program never got going: " << readFile("stdout.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  kill(server.child.pid, SIGKILL);
  waitpid(server.child.pid, nullptr, 0);
  server.child.pid = -1;

  int status = waitFor(program, 30);
  EXPECT_EQ(status, 3) << "stderr: " << readFile("stderr.txt");
  EXPECT_EQ(readFile("stdout.txt"),
            "IMG_Load Successful! \nLost the connection to the display. Quitting...\n");
}

}  // namespace
