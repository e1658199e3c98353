// In-process runs of the whole program under SDL's dummy video driver, each
// in a fresh temporary working directory (with the palette picture copied
// in), and helpers that queue events as a user would make them.
#pragma once

#include <gtest/gtest.h>
#include <SDL.h>

#include <string>

#include "app/app.h"

// The source tree, for the palette picture.
#ifndef QUENDRIK_SOURCE_DIR
#error "QUENDRIK_SOURCE_DIR must name the source tree"
#endif

// Makes and enters a fresh temporary directory; leaves and removes it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Copies the palette picture into "Color Maps/" of the working directory.
void copyPalette();

// Starts the program (startUp) in a fresh directory with the palette, under
// the dummy driver; shuts it down after the test.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Whether startUp succeeded.
  bool started = false;
  TempDir* dir = nullptr;
};

void pushKey(SDLKey key);
void pushKeyUp(SDLKey key);
void pushButton(Uint8 type, Uint8 button, Uint16 x, Uint16 y);
void pushMotion(Uint16 x, Uint16 y);
void pushQuit();
bool fileExists(const std::string& name);
// Puts the pointer at a window pixel and throws away the motion event that
// the move queues, so the next handleEvents sees only what a test pushes.
void placeMouse(int x, int y);
// A left-button drag between two window pixels, each half through
// handleEvents as the display loop would run it.
void drag(int fromX, int fromY, int toX, int toY);
// Empty when the BMP file holds exactly `want` (the view's image when
// omitted), else why not or the first differing pixel.
std::string differenceFromFile(const std::string& name, const SDL_Surface* want);
std::string differenceFromFile(const std::string& name);
std::string windowTitle();
