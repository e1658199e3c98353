// The display beneath SDL 1.2's own calls: the settings SDL 2 underneath is
// given, the window made and the reasons it could not be, a lost display
// or compositor said in the program's own words, crashes of the display
// libraries while the window is made, and the connection an idle viewer
// sleeps on. Under X through Xlib's handlers; under Wayland through SDL 2
// underneath, reached with dlsym.
#pragma once

// Printed when no window can be had: the program's fixed words.
extern const char VIDEO_FAILED[];

// SDL settings for one 2D picture (a software framebuffer, whole-pixel
// scaling on a HiDPI output); values already in the environment stay.
// Before SDL_Init.
void preferDisplaySettings();
// After SDL_Init: X errors and a lost X display end the program in its own
// words, with status 2 while the window is made and 3 once it is up.
void watchForDisplayErrors();
// Around SDL_SetVideoMode: a crash in the display libraries is a failed
// start, and under Wayland the window asks for its fixed size.
void beginMakingWindow();
void endMakingWindow();
// Whether SDL made a window someone can see (not its fallback to an
// invisible driver, unless that was asked for).
bool videoDriverUsable();
// Why no window could be had, on standard error: SDL's reason, or, where it
// fell back to an invisible driver, what kept the display out of reach.
void sayWhyNoWindow(bool fellBack);
// The window is up: from here a lost display ends with status 3.
void windowIsUp();
// The connection to sleep on until the display sends something; -1 under
// a driver without one (the tests' dummy).
int displayDescriptor();
// Guards the display libraries' work named by `step` against crashes; null
// stops guarding and gives the signals back their handling.
void guardDisplayLibraries(const char* step);
// For a quit event: ends the program as a lost display does when the quit
// came from a broken Wayland connection, not from the user.
void quitOrDisplayLost();
// Forgets the window and its connection (shutdown).
void forgetDisplay();
