// The real program on a virtual X display of the test's own, driven as a
// user drives it through the X test extension (xdotool) and judged by its
// title, exit status, files and what its window shows (xwd).
#pragma once

#include <gtest/gtest.h>
#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "process_support.h"
#include "reference.h"

#ifndef QUENDRIK_BINARY
#error "QUENDRIK_BINARY must name the program under test"
#endif

// Runs `commands` on the program started in process under the dummy driver
// in a ProgramDir of its own, then shuts it down: the pictures the real
// program should show come from the same commands run this way.
void runInProcess(const std::function<void()>& commands);

// A window dump in XWD format as a picture in the view image's format, or
// null with the reason in `why`.
Surface readXwd(const std::string& name, std::string& why);
// The top left of a binary PPM picture (as grim writes screenshots), in the
// view image's format and size, or null with the reason in `why`.
Surface readPpm(const std::string& name, std::string& why);

class OnDisplay : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program in runDir on the display (standard output into
  // program.out unless `output` says otherwise, `extraEnv` added to its
  // environment) and finds its window.
  void startProgram(Output output = Output::file, const std::vector<std::string>& extraEnv = {});
  // Starts it so, under `limits` and as `user` (when not 0 and the test is
  // root), without looking for a window.
  void launchProgram(Output output, const std::vector<std::string>& extraEnv,
                     const std::vector<Limit>& limits = {}, uid_t user = 0);
  // Finds the window of the program started, focuses it and puts the
  // pointer in its middle.
  void takeWindow();
  // The window's id once the program shows one, else (after timeoutMs) empty.
  std::string findWindow(int timeoutMs);
  // The exit status once the program has ended (-1 after timeoutMs).
  int programStatus(int timeoutMs);

  void xdo(const std::string& arguments) { shell("xdotool " + arguments); }
  std::string title() { return shell("xdotool getwindowname " + window); }
  bool waitForTitle(const std::string& want) {
    return waitUntil([&] { return title() == want; }, 20000);
  }
  // Empty once the window shows `want`, else (after timeoutMs) the first
  // difference of the last look.
  std::string waitForWindow(SDL_Surface* want, int timeoutMs = 20000);
  // A drag with the first button, paced so that the program takes in each
  // event on its own.
  void drag(int pressX, int pressY, int releaseX, int releaseY);
  // A file in the folder the program works in.
  std::string runFile(const std::string& name) { return runDir + "/" + name; }
  std::string said() { return readFile(root->path() + "/program.out"); }
  std::string saidOnErrors() { return readFile(root->path() + "/program.err"); }

  std::unique_ptr<TempDir> root;
  std::unique_ptr<Xvfb> xvfb;
  std::string runDir;
  std::string display;
  std::string window;
  Child program;
};
