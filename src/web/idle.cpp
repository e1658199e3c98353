// The idle wait of the display loop in the browser: the page gets control
// back while the viewer waits, takes the pictures it saved to keep and list
// them (web/pre.js), and the viewer goes on once the canvas or the
// keyboard has sent something.
#include <emscripten.h>

#include "app/app.h"
#include "render/render.h"

// The page's own work between events: the about line once, and the
// pictures a command saved, handed over to be kept and listed.
static void tellPage() {
  static bool told = false;
  if (!told) {
    EM_ASM({ Module['quendrikAbout'](UTF8ToString($0), $1); }, simdTargetName(),
           renderThreadCount());
    told = true;
  }
  EM_ASM({ Module['quendrikPictures'](); });
}

// A sleep gives the browser its turn: it draws the canvas, runs the page
// and queues SDL's events. SDL_PollEvent(nullptr) only looks at the queue.
// The page is told while the viewer waits, so that it knows when what it
// was asked has been done and shown.
void waitForEvent() {
  tellPage();
  EM_ASM({ Module['quendrikWaiting'] = true; });
  while (SDL_PollEvent(nullptr) == 0) emscripten_sleep(10);
  EM_ASM({ Module['quendrikWaiting'] = false; });
}
