// The display beneath SDL 1.2's own calls: opened (SDL started and the
// window made, or why not), a frame shown on it, and closed; and, for the
// idle loop, the connection to sleep on and whether a quit is the display
// gone. Beneath those: the settings SDL 2 underneath is given, a lost
// display or compositor said in the program's own words, and crashes of
// the display libraries while the window is made; under X through Xlib's
// handlers, under Wayland through SDL 2 underneath, reached with dlsym.
#pragma once

#include <SDL.h>

// Printed when no window can be had: the program's fixed words.
extern const char VIDEO_FAILED[];

// Why opening the display gave no window.
enum class NoWindow {
  none,         // the window is up
  sdlFailed,    // SDL itself could not be started
  noVideoMode,  // SDL started, but no window anyone can see was made
};

struct OpenedDisplay {
  SDL_Surface* screen;  // the window's surface; null when there is none
  NoWindow failure;
  // Why there is no window, for standard error: SDL's reason, or, where
  // SDL fell back to an invisible driver, what kept the display out of
  // reach. Good until the next SDL call.
  const char* reason;
};

// Starts SDL's video, with settings for one 2D picture (a software
// framebuffer, whole-pixel scaling on a HiDPI output; values already in the
// environment stay), and makes the window. From here X errors and a lost
// display end the program in its own words, with status 2 while the window
// is made and 3 once it is up. After sdlFailed there is nothing to close;
// after noVideoMode SDL is running, and closeDisplay stops it.
OpenedDisplay openDisplay();
// The picture onto the window, and the window flipped.
void showFrame(SDL_Surface* screen, SDL_Surface* image);
// The connection to sleep on until the display sends something; -1 under
// a driver without one (the tests' dummy).
int displayWakeDescriptor();
// For a quit event: ends the program as a lost display does when the quit
// came from a broken Wayland connection, not from the user; else returns.
void endIfDisplayLost();
// Forgets the window and its connection, and stops SDL.
void closeDisplay();
