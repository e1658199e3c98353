// The whole program run in process under SDL's dummy video driver, in a
// fresh temporary working folder with the palette picture copied in, and
// helpers that queue events as a user would make them.
#pragma once

#include <gtest/gtest.h>
#include <SDL.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "reference.h"
#include "support.h"

// The source tree, for the palette picture.
#ifndef QUENDRIK_SOURCE_DIR
#error "QUENDRIK_SOURCE_DIR must name the source tree"
#endif

// Copies the palette picture into "Color Maps/" of the folder `into`.
void copyPalette(const std::string& into = ".");

// A fresh temporary working folder holding the palette picture, entered
// for the object's lifetime: where every test starts the program.
class ProgramDir : public TempDir {
 public:
  ProgramDir() { copyPalette(); }
};

// startUp under the dummy video driver in the working folder: its status.
int startInProcess();

// The program in process in a ProgramDir of the test's own: started before
// the test (or, for a fixture made with startsAtSetUp false, when the test
// calls start(), after preparing the folder) and shut down after it.
class AppTest : public ::testing::Test {
 protected:
  explicit AppTest(bool startsAtSetUp = true) : startsAtSetUp_(startsAtSetUp) {}
  void SetUp() override;
  void TearDown() override;
  void start();
  // shutDown, which must answer 1, when the program is running.
  void stop();
  // Whether startUp succeeded and shutDown has not run since.
  bool started = false;
  std::unique_ptr<ProgramDir> dir;

 private:
  bool startsAtSetUp_;
};

// Events as SDL queues them.
SDL_Event eventOfType(Uint8 type);
SDL_Event keyEvent(SDLKey key, bool pressed = true);
SDL_Event buttonEvent(Uint8 type, Uint8 button, Uint16 x, Uint16 y);
SDL_Event motionEvent(Uint16 x, Uint16 y);
SDL_Event activeEvent(Uint8 gain, Uint8 state);
// Queues an event: a fatal test failure when SDL does not take it.
void pushEvent(SDL_Event e);
void pushKey(SDLKey key);
void pushKeyUp(SDLKey key);
void pushButton(Uint8 type, Uint8 button, Uint16 x, Uint16 y);
void pushMotion(Uint16 x, Uint16 y);
void pushQuit();
// Gathers the pending events and throws every queued one away.
void drainEvents();
// Puts the pointer at a window pixel and throws away the motion event that
// the move queues, so the next handleEvents sees only what a test pushes.
void placeMouse(int x, int y);
// A left-button drag between two window pixels, each half through
// handleEvents as the display loop would run it.
void drag(int fromX, int fromY, int toX, int toY);
// Empty when the BMP file holds exactly the view's image, else why not or
// the first differing pixel (reference.h compares with any picture).
std::string differenceFromFile(const std::string& name);
// Empty when the view's image is the plain loops' picture of `b` at
// `limit`, else the first differing pixel.
std::string differenceFromReference(Picture picture, const ViewBounds& b, uint32_t limit);
std::string windowTitle();
