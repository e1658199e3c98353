// The application shell: the program's globals, start-up, the display loop's
// pieces, event handling, the commands bound to keys and buttons, the three
// pictures drawn into the view's image, and the saving of pictures.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "view/view.h"

// ---- The globals, all of them ----------------------------------------------

extern FractalView* gView;
// The window's surface, as the display opened it.
extern SDL_Surface* gScreen;
extern uint32_t gMaxIterations;
extern int32_t gSnapshotNumber;
extern double gPressX;
extern double gPressY;
extern double gReleaseX;
// The window may not show the current picture: drawn again before the
// display loop waits. Set by start-up, by a command that changed the
// picture, and by every event but pointer motion.
extern bool gWindowStale;
// The palette picture, read at start-up only to say whether it loads (null
// when it does not), and whether SDL_image was started to read it.
struct Palette {
  SDL_Surface* image;
  bool loaderStarted;
};
extern Palette gPalette;

// ---- Start-up, loop, shutdown -----------------------------------------------

// Opens the display, builds the view, reads the palette, draws and saves
// the first picture. Returns 0 on success, else the exit status (the
// reason is printed and whatever was made is released).
int startUp();
// One frame: the picture onto the window; clears gWindowStale.
void drawFrame();
// Reads queued events; false when the program should end.
bool handleEvents();
// Sleeps until the display sends something or a quit signal comes; returns
// at once when an event is already queued.
void waitForEvent();
// Releases the view, the window and SDL. Returns the exit status.
int shutDown();

// ---- Pictures: each writes every pixel of gView->image -----------------------

// The Mandelbrot set over the view's bounds, in smooth grey or three-sine
// colours; the title says "Render In Progress..." and then "Render
// Finished!".
void renderMandelbrot(uint32_t maxIterations, bool smooth);
// The cubic variant at gMaxIterations; the title stays as it was.
void renderCubicVariant();
// The colour-table pattern; the title says "Color Table Finished!".
void renderColorTable();

// ---- Commands (mx, my: the pointer as handleEvents read it) ---------------

// Each command answers whether it changed the picture.
bool pressCommand(int mx, int my);
bool releaseCommand(int mx, int my);
// What a key runs; arg is the binding's own value (the limit of 1 to 7).
using KeyCommand = bool (*)(int mx, int my, uint32_t arg);
// Runs the command bound to key; false for an unbound key.
bool runKeyCommand(SDLKey key, int mx, int my);
// The keys the viewer takes: those of its key table, in order, and
// Escape, which ends it. Fills `keys` with up to `size` of them and
// returns how many there are.
int viewerKeys(SDLKey* keys, int size);

// ---- Saving pictures -------------------------------------------------------

// Writes image as a BMP under name, through a temporary file renamed into
// place, so a crash or a full disk never leaves a cut-short picture under
// the name. With replace false an existing file of that name is never
// touched. On failure prints one line naming the file and the reason.
bool saveImage(SDL_Surface* image, const char* name, bool replace);
// Removes the temporary files that a viewer killed while saving left in the
// working directory; those of a viewer still running stay.
void removeLeftoverTemporaries();
// The snapshot number after the highest "Fractal number N.bmp" in the
// working directory (0 when there is none).
int32_t firstSnapshotNumber();
// Saves gView's image as the next free snapshot and advances the number.
void saveSnapshot();
