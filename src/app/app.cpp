// Start-up, the display loop's pieces, event handling, the key table and the
// commands behind it, and the end of the program when the display goes away.
#include "app/app.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/render.h"

FractalView* gView = nullptr;
SDL_Surface* gScreen = nullptr;
uint32_t gMaxIterations = 500;
int32_t gSnapshotNumber = 0;
double gPressX = 0.0;
double gPressY = 0.0;
double gReleaseX = 0.0;

// SDL 2 underneath falls back to an invisible driver when no display can be
// reached; a viewer nobody can see is a failed start unless it was asked for.
static bool videoDriverUsable() {
  char name[64] = "";
  if (SDL_VideoDriverName(name, sizeof name) == nullptr) return false;
  if (strcmp(name, "offscreen") != 0 && strcmp(name, "dummy") != 0) return true;
  const char* wanted = getenv("SDL_VIDEODRIVER");
  return wanted != nullptr && strcmp(wanted, name) == 0;
}

// Xlib's own answer to a display that goes away is a line on stderr and
// exit(1), the status of a normal quit. The program says it in its own words
// and ends with a status of its own instead. Every saved picture is already
// whole (saving never waits on the display), so nothing is lost by not
// unwinding. SDL loads Xlib itself; the handler is set only if it did.
struct _XDisplay;
static int displayLost(_XDisplay*) {
  printf("Lost the connection to the display. Quitting...\n");
  fflush(stdout);
  _exit(3);
}

static void watchForLostDisplay() {
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  using Handler = int (*)(_XDisplay*);
  using SetHandler = Handler (*)(Handler);
  auto setHandler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler"));
  if (setHandler != nullptr) setHandler(displayLost);
  dlclose(x11);  // Xlib stays loaded: SDL holds it
}

int startUp() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    printf("Couldn't initalize SDL!");
    fflush(stdout);
    return 2;
  }
  gScreen = SDL_SetVideoMode(800, 600, 24, SDL_HWSURFACE | SDL_DOUBLEBUF);
  if (gScreen == nullptr || !videoDriverUsable()) {
    printf("Couldn't set video mode! Quitting...");
    fflush(stdout);
    gScreen = nullptr;
    SDL_Quit();
    return 2;
  }
  watchForLostDisplay();
  gSnapshotNumber = firstSnapshotNumber();
  gMaxIterations = 500;
  gPressX = gPressY = gReleaseX = 0.0;
  gView = new FractalView(1.0, -2.0, 1.0, -1.0);
  if (gView->image == nullptr) {
    printf("Couldn't create the off-screen image: %s\n", SDL_GetError());
    fflush(stdout);
    delete gView;
    gView = nullptr;
    gScreen = nullptr;
    SDL_Quit();
    return 2;
  }
  renderMandelbrot(200, true);
  saveImage(gView->image, "Save.bmp", true);
  SDL_WM_SetCaption("Quendrik v2.0", nullptr);
  return 0;
}

void drawFrame() {
  Uint32 colour = SDL_MapRGB(gView->image->format, 200, 200, 0);
  SDL_FillRect(gScreen, nullptr, colour);
  SDL_Rect dst{0, 0, 0, 0};
  SDL_UpperBlit(gView->image, nullptr, gScreen, &dst);
  SDL_Flip(gScreen);
}

void waitForEvent(uint32_t timeoutMs) {
  Uint32 start = SDL_GetTicks();
  for (;;) {
    SDL_PumpEvents();
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) != 0) return;
    if (SDL_GetTicks() - start >= timeoutMs) return;
    SDL_Delay(1);
  }
}

int shutDown() {
  delete gView;
  gView = nullptr;
  SDL_FreeSurface(gScreen);
  gScreen = nullptr;
  stopRenderThreads();
  SDL_Quit();
  return 1;
}

// ---- Commands ----------------------------------------------------------------

static void setLimit(int, int, uint32_t limit) {
  gMaxIterations = limit;
  renderMandelbrot(limit, true);
}

static void back(int, int, uint32_t) {
  gView->popHistory();
  renderMandelbrot(1000, true);
}

static void colourTable(int, int, uint32_t) { renderColorTable(); }
static void smoothRedraw(int, int, uint32_t) { renderMandelbrot(gMaxIterations, true); }
static void nothing(int, int, uint32_t) {}
static void sineRedraw(int, int, uint32_t) { renderMandelbrot(gMaxIterations, false); }
static void cubicVariant(int, int, uint32_t) { renderCubicVariant(); }

static void zoomIn(int mx, int my, uint32_t) {
  gView->zoomAt(static_cast<uint32_t>(mx), static_cast<uint32_t>(my), 0.8);
  renderMandelbrot(gMaxIterations, true);
}

struct KeyBinding {
  SDLKey key;
  KeyCommand command;
  uint32_t arg;
};

static const KeyBinding KEYS[] = {
    {SDLK_1, setLimit, 100},     {SDLK_2, setLimit, 250},
    {SDLK_3, setLimit, 500},     {SDLK_4, setLimit, 1000},
    {SDLK_5, setLimit, 2500},    {SDLK_6, setLimit, 5000},
    {SDLK_7, setLimit, 10000},   {SDLK_b, back, 0},
    {SDLK_c, colourTable, 0},    {SDLK_m, smoothRedraw, 0},
    {SDLK_o, nothing, 0},        {SDLK_p, sineRedraw, 0},
    {SDLK_t, cubicVariant, 0},   {SDLK_z, zoomIn, 0},
};

bool runKeyCommand(SDLKey key, int mx, int my) {
  for (const KeyBinding& k : KEYS) {
    if (k.key == key) {
      k.command(mx, my, k.arg);
      return true;
    }
  }
  return false;
}

void pressCommand(int mx, int my) {
  gPressX = gView->pixelToX(static_cast<uint32_t>(mx));
  gPressY = gView->pixelToY(static_cast<uint32_t>(my));
}

void releaseCommand(int mx, int) {
  gReleaseX = gView->pixelToX(static_cast<uint32_t>(mx));
  double d = (gReleaseX - gPressX) * 600 / 800;
  gView->bounds.xMin = gPressX;
  gView->bounds.xMax = gReleaseX;
  gView->bounds.yMax = gPressY;
  gView->bounds.yMin = gPressY - d;
  renderMandelbrot(gMaxIterations, false);
  gView->pushHistory();
  saveSnapshot();
}

bool handleEvents() {
  int mx = 0;
  int my = 0;
  SDL_GetMouseState(&mx, &my);
  SDL_Event event;
  for (;;) {
    if (SDL_PollEvent(&event) == 0) return true;
    switch (event.type) {
      case SDL_QUIT:
        return false;
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) return false;
        if (!runKeyCommand(event.key.keysym.sym, mx, my)) return true;
        break;
      case SDL_MOUSEMOTION:
        return true;
      case SDL_MOUSEBUTTONDOWN:
        pressCommand(mx, my);
        return true;
      case SDL_MOUSEBUTTONUP:
        releaseCommand(mx, my);
        return true;
      default:
        break;
    }
  }
}
