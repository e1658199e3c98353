// The application: start-up (the palette read there), the display loop's
// pieces and shutdown, event handling, and the commands bound to keys and
// buttons, each answering whether it changed the picture. What lies beneath
// SDL (the display, the process's signals, the idle wait) is in display.cpp,
// signals.cpp and idle.cpp; the browser's build has its own of those.
#include "app/app.h"

#include <SDL_image.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/display.h"
#include "app/signals.h"
#include "render/render.h"

FractalView* gView = nullptr;
SDL_Surface* gScreen = nullptr;
uint32_t gMaxIterations = FIRST_LIMIT;
int32_t gSnapshotNumber = 0;
double gPressX = 0.0;
double gPressY = 0.0;
double gReleaseX = 0.0;
bool gWindowStale = false;
Palette gPalette{nullptr, false};

// ---- Start-up, loop, shutdown -----------------------------------------------------

// The palette picture is read only to say whether it loads, as the
// program always has at its start. Opening a pipe under its name would
// wait for a writer forever (and a device might never end), so only a
// regular file is read.
static void loadPalette() {
  IMG_Init(IMG_INIT_PNG);
  gPalette.loaderStarted = true;
  struct stat st;
  if (stat(PALETTE_PATH, &st) == 0 && !S_ISREG(st.st_mode)) {
    SDL_SetError("Couldn't open %s: not a regular file", PALETTE_PATH);
  } else {
    gPalette.image = IMG_Load(PALETTE_PATH);
  }
  if (gPalette.image != nullptr) {
    printf("IMG_Load Successful! \n");
  } else {
    printf("IMG_Load %s \n", SDL_GetError());
  }
  fflush(stdout);
}

static void releasePalette() {
  SDL_FreeSurface(gPalette.image);
  gPalette.image = nullptr;
  if (gPalette.loaderStarted) IMG_Quit();
  gPalette.loaderStarted = false;
}

// Everything start-up makes, released in the reverse order; safe on a start
// that got only part of the way.
static void releaseAll() {
  delete gView;
  gView = nullptr;
  releasePalette();
  SDL_FreeSurface(gScreen);
  gScreen = nullptr;
  stopRenderThreads();
  releaseQuitSignals();
  closeDisplay();
}

// A start that failed after SDL started: what it said is flushed, whatever
// was made is released, and the status is that of a failed start.
static int startFailed() {
  fflush(stdout);
  releaseAll();
  return EXIT_NO_START;
}

int startUp() {
  protectProcess();
  OpenedDisplay opened = openDisplay();
  if (opened.failure == NoWindow::sdlFailed) {
    // The spelling is the program's fixed output, which users and scripts
    // may look for: not a typo to tidy.
    printf("Couldn't initalize SDL!");
    fflush(stdout);
    fprintf(stderr, "%s\n", opened.reason);
    return EXIT_NO_START;
  }
  if (opened.failure == NoWindow::noVideoMode) {
    printf("%s", VIDEO_FAILED);
    fflush(stdout);
    // Why, for whoever reads the errors; standard output stays as it was.
    fprintf(stderr, "%s\n", opened.reason);
    return startFailed();
  }
  gScreen = opened.screen;
  catchQuitSignals();
  removeLeftoverTemporaries();
  gSnapshotNumber = firstSnapshotNumber();
  gMaxIterations = FIRST_LIMIT;
  gPressX = gPressY = gReleaseX = 0.0;
  // Every picture is drawn into memory made here, once: a render never
  // allocates, so a memory limit can only stop the viewer at its start.
  gView = new (std::nothrow) FractalView(START.xMax, START.xMin, START.yMax, START.yMin);
  // The palette's line comes before any word on the view's image, once
  // there is a view.
  if (gView != nullptr) loadPalette();
  if (gView == nullptr || gView->image == nullptr) {
    // Memory is all an image of a fixed size and format can be short of.
    printf("Couldn't create the off-screen image: %s\n", strerror(ENOMEM));
    return startFailed();
  }
  if (!reserveRenderMemory(gView->width, gView->height)) {
    printf("Couldn't make room for the pictures: %s\n", strerror(ENOMEM));
    return startFailed();
  }
  renderMandelbrot(START_UP_LIMIT, true);
  saveImage(gView->image, START_PICTURE, true);
  SDL_WM_SetCaption(TITLE, nullptr);
  gWindowStale = true;
  return 0;
}

void drawFrame() {
  showFrame(gScreen, gView->image);
  gWindowStale = false;
}

int shutDown() {
  releaseAll();
  return EXIT_QUIT;
}

// ---- Commands ----------------------------------------------------------------

static bool setLimit(int, int, uint32_t limit) {
  gMaxIterations = limit;
  renderMandelbrot(limit, true);
  return true;
}

static bool back(int, int, uint32_t) {
  gView->popHistory();
  renderMandelbrot(BACK_LIMIT, true);
  return true;
}

static bool colourTable(int, int, uint32_t) {
  renderColorTable();
  return true;
}

static bool smoothRedraw(int, int, uint32_t) {
  renderMandelbrot(gMaxIterations, true);
  return true;
}

static bool nothing(int, int, uint32_t) { return false; }

static bool sineRedraw(int, int, uint32_t) {
  renderMandelbrot(gMaxIterations, false);
  return true;
}

static bool cubicVariant(int, int, uint32_t) {
  renderCubicVariant();
  return true;
}

static bool zoomIn(int mx, int my, uint32_t) {
  gView->zoomAt(static_cast<uint32_t>(mx), static_cast<uint32_t>(my), ZOOM_FACTOR);
  renderMandelbrot(gMaxIterations, true);
  return true;
}

struct KeyBinding {
  SDLKey key;
  KeyCommand command;
  uint32_t arg;
};

static const KeyBinding KEYS[] = {
    /* key      command         arg */
    {SDLK_1,    setLimit,       KEY_LIMITS[0]},
    {SDLK_2,    setLimit,       KEY_LIMITS[1]},
    {SDLK_3,    setLimit,       KEY_LIMITS[2]},
    {SDLK_4,    setLimit,       KEY_LIMITS[3]},
    {SDLK_5,    setLimit,       KEY_LIMITS[4]},
    {SDLK_6,    setLimit,       KEY_LIMITS[5]},
    {SDLK_7,    setLimit,       KEY_LIMITS[6]},
    {SDLK_b,    back,           0},
    {SDLK_c,    colourTable,    0},
    {SDLK_m,    smoothRedraw,   0},
    {SDLK_o,    nothing,        0},
    {SDLK_p,    sineRedraw,     0},
    {SDLK_t,    cubicVariant,   0},
    {SDLK_z,    zoomIn,         0},
};

// The binding of key, or null for an unbound key.
static const KeyBinding* bindingOf(SDLKey key) {
  for (const KeyBinding& k : KEYS) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

int viewerKeys(SDLKey* keys, int size) {
  int n = 0;
  for (const KeyBinding& k : KEYS) {
    if (n < size) keys[n] = k.key;
    ++n;
  }
  if (n < size) keys[n] = SDLK_ESCAPE;
  return n + 1;
}

bool runKeyCommand(SDLKey key, int mx, int my) {
  const KeyBinding* k = bindingOf(key);
  if (k == nullptr) return false;
  k->command(mx, my, k->arg);
  return true;
}

// A press only notes where the drag began.
bool pressCommand(int mx, int my) {
  gPressX = gView->pixelToX(mx);
  gPressY = gView->pixelToY(my);
  return false;
}

// A release off the window counts where it was made: left of the window is
// a left drag (a half turn), as the user dragged it.
bool releaseCommand(int mx, int) {
  gReleaseX = gView->pixelToX(mx);
  // As tall as the window's shape makes it: 0.75 of the width.
  double d = (gReleaseX - gPressX) * double(WINDOW_HEIGHT) / double(WINDOW_WIDTH);
  gView->bounds.xMin = gPressX;
  gView->bounds.xMax = gReleaseX;
  gView->bounds.yMax = gPressY;
  gView->bounds.yMin = gPressY - d;
  renderMandelbrot(gMaxIterations, false);
  if (!gView->pushHistory()) {
    printf("Couldn't record the rectangle for going back: %s\n", strerror(ENOMEM));
    fflush(stdout);
  }
  saveSnapshot();
  return true;
}

// SDL 1.2 carries a button's position in 16 unsigned bits, and a button
// released off the window's left or top edge (the pointer is held by the
// window during a drag) comes as a negative position wrapped around. No
// window reaches 32768 pixels, so the bits are the signed position.
static int buttonColumn(const SDL_MouseButtonEvent& b) { return static_cast<int16_t>(b.x); }
static int buttonRow(const SDL_MouseButtonEvent& b) { return static_cast<int16_t>(b.y); }

// The window is drawn again after an event for two reasons, kept apart so
// that each stands on its own: a command answers whether it changed the
// picture, and the event itself asks for the window to be drawn whatever
// it ran. Every event but pointer motion asks: an expose or a change of
// focus or visibility may have left the window damaged, and a key or a
// button is answered with the window drawn even where nothing changed.
// Pointer motion, which comes by the hundred during a drag, leaves the
// window as it was.
static bool windowWantsRedraw(const SDL_Event& event) { return event.type != SDL_MOUSEMOTION; }

static void redrawIf(bool wanted) {
  if (wanted) gWindowStale = true;
}

// Key commands use the pointer as it was when the call began; a button uses
// the position carried by its own event, so a drag made while a picture was
// being drawn still zooms to the rectangle that was dragged.
bool handleEvents() {
  int mx = 0;
  int my = 0;
  SDL_GetMouseState(&mx, &my);
  if (takeQuitSignal()) {
    // What the display has sent already goes first, as SDL does with the
    // quit it makes of a signal.
    SDL_PumpEvents();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    if (SDL_PushEvent(&quit) != 0) return false;
  }
  SDL_Event event;
  for (;;) {
    if (SDL_PollEvent(&event) == 0) return true;
    redrawIf(windowWantsRedraw(event));
    switch (event.type) {
      case SDL_QUIT:
        endIfDisplayLost();
        return false;
      case SDL_KEYDOWN: {
        if (event.key.keysym.sym == SDLK_ESCAPE) return false;
        const KeyBinding* k = bindingOf(event.key.keysym.sym);
        if (k == nullptr) return true;
        redrawIf(k->command(mx, my, k->arg));
        break;
      }
      case SDL_MOUSEMOTION:
        return true;
      case SDL_MOUSEBUTTONDOWN:
        redrawIf(pressCommand(buttonColumn(event.button), buttonRow(event.button)));
        return true;
      case SDL_MOUSEBUTTONUP:
        redrawIf(releaseCommand(buttonColumn(event.button), buttonRow(event.button)));
        return true;
      default:
        break;
    }
  }
}
