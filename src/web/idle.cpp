// The idle wait of the display loop in the browser: the page gets control
// back while the viewer waits, takes the pictures it saved to keep and list
// them (web/pre.js), and the viewer goes on once the canvas or the
// keyboard has sent something.
#include <emscripten.h>

#include <cstdio>

#include "app/app.h"
#include "render/render.h"

// The viewer's keys as the browser codes them (keyCode): a letter's code
// is its capital's, a digit's and Escape's their own; comma-separated.
static void keyCodes(char* text, size_t size) {
  SDLKey keys[64];
  int n = viewerKeys(keys, 64);
  size_t at = 0;
  text[0] = '\0';
  for (int i = 0; i < n && i < 64 && at < size; ++i) {
    int code = keys[i] >= SDLK_a && keys[i] <= SDLK_z ? keys[i] - SDLK_a + 'A' : keys[i];
    at += snprintf(text + at, size - at, "%s%d", i == 0 ? "" : ",", code);
  }
}

// The page's own work between events: the about line and the viewer's
// keys once, and the pictures a command saved, handed over to be kept and
// listed.
static void tellPage() {
  static bool told = false;
  if (!told) {
    char keys[512];
    keyCodes(keys, sizeof keys);
    EM_ASM({ Module['quendrikAbout'](UTF8ToString($0), $1, UTF8ToString($2)); },
           simdTargetName(), renderThreadCount(), keys);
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
