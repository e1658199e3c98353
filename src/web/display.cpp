// The display in the browser: SDL's canvas on the page, the window's title
// as the page's, and a frame put onto the canvas from the picture's own
// pixels, so that the canvas holds exactly the bytes that were drawn.
#include <emscripten.h>

#include "app/display.h"
#include "config.h"

const char VIDEO_FAILED[] = "Couldn't set video mode! Quitting...";

OpenedDisplay openDisplay() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return {nullptr, NoWindow::sdlFailed, SDL_GetError()};
  // The pictures' pixels are always written whole between a lock and its
  // unlock, so a lock need not read the surface's canvas back first.
  EM_ASM({ SDL.defaults.copyOnLock = false; SDL.defaults.discardOnLock = true; });
  SDL_Surface* screen = SDL_SetVideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_BITS_PER_PIXEL,
                                         SDL_HWSURFACE | SDL_DOUBLEBUF);
  if (screen == nullptr) return {nullptr, NoWindow::noVideoMode, SDL_GetError()};
  return {screen, NoWindow::none, ""};
}

// The picture's pixels are red, green, blue and alpha bytes in memory, as a
// canvas holds them; the page takes a copy (a canvas cannot read the
// memory that threads share).
void showFrame(SDL_Surface*, SDL_Surface* image) {
  SDL_LockSurface(image);
  EM_ASM(
      {
        var pixels = new Uint8ClampedArray(HEAPU8.slice($0, $0 + $2 * $3));
        var ctx = Module['canvas'].getContext('2d');
        ctx.putImageData(new ImageData(pixels, $1, $3), 0, 0);
      },
      image->pixels, image->w, image->pitch, image->h);
  SDL_UnlockSurface(image);
}

int displayWakeDescriptor() { return -1; }

void endIfDisplayLost() {}

void closeDisplay() {
  SDL_Quit();
  EM_ASM({ if (Module['quendrikEnded']) Module['quendrikEnded'](); });
}
