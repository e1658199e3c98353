// Start-up, the display loop's pieces, event handling, the key table and the
// commands behind it, and the end of the program when the display goes away.
#include "app/app.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "render/render.h"

FractalView* gView = nullptr;
SDL_Surface* gScreen = nullptr;
uint32_t gMaxIterations = FIRST_LIMIT;
int32_t gSnapshotNumber = 0;
double gPressX = 0.0;
double gPressY = 0.0;
double gReleaseX = 0.0;
bool gWindowStale = false;

// SDL 2 underneath falls back to an invisible driver when no display can be
// reached; a viewer nobody can see is a failed start unless it was asked for.
static bool videoDriverUsable() {
  char name[64] = "";
  if (SDL_VideoDriverName(name, sizeof name) == nullptr) return false;
  if (strcmp(name, "offscreen") != 0 && strcmp(name, "dummy") != 0) return true;
  const char* wanted = getenv("SDL_VIDEODRIVER");
  return wanted != nullptr && strcmp(wanted, name) == 0;
}

// A launcher may start the viewer with standard input, output or error
// closed; the next file opened (the X connection, say) would then take that
// number, and a message printed to it would go down the X connection.
static void openMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// ---- Quitting on a signal ----------------------------------------------------

// SIGTERM, SIGINT and SIGHUP (the terminal that started the viewer closed)
// each end the viewer as closing its window does: the picture being drawn
// and its snapshot are finished first. The handler only notes the signal
// and wakes the idle wait through a pipe; handleEvents turns the note into
// a quit event behind the events already queued.
static volatile sig_atomic_t quitSignalled = 0;
static int wakePipe[2] = {-1, -1};
static const int QUIT_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM};

static void onQuitSignal(int) {
  int savedErrno = errno;
  quitSignalled = 1;
  char byte = 1;
  if (wakePipe[1] >= 0 && write(wakePipe[1], &byte, 1) < 0) {
    // The pipe is full, so the wait will wake anyway.
  }
  errno = savedErrno;
}

static void catchQuitSignals() {
  quitSignalled = 0;
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : QUIT_SIGNALS) sigaction(s, &action, nullptr);
}

static void releaseQuitSignals() {
  for (int s : QUIT_SIGNALS) signal(s, SIG_DFL);
  for (int& fd : wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// ---- The display connection ------------------------------------------------------

// Xlib's own answer to a display that goes away, or to a request on a window
// another program has destroyed, is a line on stderr and exit(1), the status
// of a normal quit. The program says it in its own words and ends with a
// status of its own instead: while start-up makes the window, an X error is
// a failed start (2); once the window is up, a lost display or window (3).
// Every saved picture is already whole (saving never waits on the display),
// so nothing is lost by not unwinding. SDL loads Xlib as it starts; the
// handlers are set only if it did.
static const char VIDEO_FAILED[] = "Couldn't set video mode! Quitting...";
static bool windowUp = false;
using GetErrorText = int (*)(Display*, int, char*, int);
static GetErrorText xErrorText = nullptr;

static void failStartOnDisplay(const char* reason) {
  printf("%s", VIDEO_FAILED);
  fflush(stdout);
  fprintf(stderr, "%s\n", reason);
  _exit(2);
}

static int displayLost(Display*) {
  if (!windowUp) failStartOnDisplay("The connection to the display broke while the window was made");
  printf("Lost the connection to the display. Quitting...\n");
  fflush(stdout);
  _exit(3);
}

static int windowLost(Display* display, XErrorEvent* error) {
  if (!windowUp) {
    char text[256] = "";
    if (xErrorText != nullptr) xErrorText(display, error->error_code, text, sizeof text);
    char reason[320];
    snprintf(reason, sizeof reason, "X error while the window was made: %s (request %d)", text,
             error->request_code);
    failStartOnDisplay(reason);
  }
  printf("Lost the window on the display. Quitting...\n");
  fflush(stdout);
  _exit(3);
}

static void watchForDisplayErrors() {
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  using SetIOHandler = XIOErrorHandler (*)(XIOErrorHandler);
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  auto setIOHandler = reinterpret_cast<SetIOHandler>(dlsym(x11, "XSetIOErrorHandler"));
  auto setHandler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
  xErrorText = reinterpret_cast<GetErrorText>(dlsym(x11, "XGetErrorText"));
  if (setIOHandler != nullptr) setIOHandler(displayLost);
  if (setHandler != nullptr) setHandler(windowLost);
  dlclose(x11);  // Xlib stays loaded: SDL holds it
}

// The display connection, so that an idle viewer can sleep until the
// display has something for it; -1 under a driver without one (the tests'
// dummy). The SDL 1.2 interface names an X connection only; under Wayland
// the connection is had from SDL 2 underneath, through its own calls for
// a window's system information (the layout of SDL 2's SDL_SysWMinfo up to
// the Wayland display, and its subsystem number for Wayland). SDL 2 fills
// in only what the version given says the caller has room for; 2.26 is
// the oldest this program is built with.
struct Sdl2WindowInfo {
  uint8_t major, minor, patch;
  int subsystem;
  union {
    void* waylandDisplay;
    uint8_t room[128];
  } info;
};
static const int SDL2_SYSWM_WAYLAND = 6;

// SDL 2 turns a Wayland connection that breaks (the compositor ended or
// crashed) into a quit, the same event as a close of the window. The
// connection remembers why it broke, so a quit is told apart by asking it.
static void* waylandDisplay = nullptr;
using WaylandError = int (*)(void*);
static WaylandError waylandError = nullptr;

static int waylandConnection() {
  void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  void* wayland = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
  int fd = -1;
  if (sdl2 != nullptr && wayland != nullptr) {
    auto windowFromId = reinterpret_cast<void* (*)(uint32_t)>(dlsym(sdl2, "SDL_GetWindowFromID"));
    auto windowInfo =
        reinterpret_cast<int (*)(void*, Sdl2WindowInfo*)>(dlsym(sdl2, "SDL_GetWindowWMInfo"));
    auto displayFdOf = reinterpret_cast<int (*)(void*)>(dlsym(wayland, "wl_display_get_fd"));
    auto errorOf = reinterpret_cast<WaylandError>(dlsym(wayland, "wl_display_get_error"));
    // The one window the viewer has; SDL 2 numbers windows from 1.
    for (uint32_t id = 1; id <= 8 && fd < 0 && windowFromId && windowInfo && displayFdOf; ++id) {
      void* window = windowFromId(id);
      Sdl2WindowInfo info{2, 26, 0, 0, {}};
      if (window != nullptr && windowInfo(window, &info) == 1 &&
          info.subsystem == SDL2_SYSWM_WAYLAND && info.info.waylandDisplay != nullptr) {
        fd = displayFdOf(info.info.waylandDisplay);
        waylandDisplay = info.info.waylandDisplay;
        waylandError = errorOf;
      }
    }
  }
  // Both stay loaded: SDL holds them.
  if (wayland != nullptr) dlclose(wayland);
  if (sdl2 != nullptr) dlclose(sdl2);
  return fd;
}

static int displayConnection() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display != nullptr) {
    return ConnectionNumber(info.info.x11.display);
  }
  return waylandConnection();
}

static int displayFd = -1;

// A tiling compositor (sway) stretches a window to its tile, and the
// picture with it, unless the window says its size is fixed: least size
// equal to most. SDL 2.26 under Wayland says so for a window that cannot be
// resized only once asked, and the compositor decides on tiling as the
// window's first picture arrives, which SDL 1.2's SDL_SetVideoMode shows
// before it returns. So SDL 2 underneath is asked from a watch on its
// events, as the window is shown and before that picture; the compositor
// then floats the window at its own size. SDL 2's window event: type,
// time, window number, what happened.
struct Sdl2WindowEvent {
  uint32_t type, timestamp, windowId;
  uint8_t event;
};
static const uint32_t SDL2_WINDOWEVENT = 0x200;
static const uint8_t SDL2_WINDOWEVENT_SHOWN = 1;
using Sdl2EventWatch = int (*)(void*, Sdl2WindowEvent*);
using Sdl2SetSize = void (*)(void*, int, int);
static void* sdl2Library = nullptr;

static int fixSizeWhenShown(void*, Sdl2WindowEvent* event) {
  if (event->type != SDL2_WINDOWEVENT || event->event != SDL2_WINDOWEVENT_SHOWN) return 1;
  auto windowFromId = reinterpret_cast<void* (*)(uint32_t)>(dlsym(sdl2Library, "SDL_GetWindowFromID"));
  auto setLeast = reinterpret_cast<Sdl2SetSize>(dlsym(sdl2Library, "SDL_SetWindowMinimumSize"));
  auto setMost = reinterpret_cast<Sdl2SetSize>(dlsym(sdl2Library, "SDL_SetWindowMaximumSize"));
  void* window = windowFromId != nullptr ? windowFromId(event->windowId) : nullptr;
  if (window != nullptr && setLeast != nullptr && setMost != nullptr) {
    setLeast(window, WINDOW_WIDTH, WINDOW_HEIGHT);
    setMost(window, WINDOW_WIDTH, WINDOW_HEIGHT);
  }
  return 1;
}

// Watches for the window being shown while `on`; only under Wayland.
static void fixWindowSizeOnWayland(bool on) {
  char name[64] = "";
  if (on && (SDL_VideoDriverName(name, sizeof name) == nullptr || strcmp(name, "wayland") != 0)) return;
  if (on) sdl2Library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (sdl2Library == nullptr) return;
  using ChangeWatch = void (*)(Sdl2EventWatch, void*);
  auto change = reinterpret_cast<ChangeWatch>(
      dlsym(sdl2Library, on ? "SDL_AddEventWatch" : "SDL_DelEventWatch"));
  if (change != nullptr) change(fixSizeWhenShown, nullptr);
  if (!on) {
    dlclose(sdl2Library);  // SDL 1.2 holds it
    sdl2Library = nullptr;
  }
}

// A quit that comes from a broken Wayland connection ends the viewer as a
// lost X display does. (Under X the handlers above have ended it already.)
static void quitOrDisplayLost() {
  if (waylandDisplay != nullptr && waylandError != nullptr && waylandError(waylandDisplay) != 0) {
    displayLost(nullptr);
  }
}

// ---- The display libraries crashing as the window is made -----------------------

// Under a tight memory limit (ulimit -v) the GL stack that SDL needs on some
// displays (Wayland) may crash or abort instead of failing, while the window
// is made or the first frame is shown. There, such a crash is a failed start
// said in the program's words, not a signal. Only async-signal-safe calls.
static const int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
static const char* guardedStep = nullptr;

static void writeText(int fd, const char* text) {
  if (write(fd, text, strlen(text)) < 0) {
    // Nothing more can be said.
  }
}

static void onDisplayLibraryCrash(int signalNumber) {
  char number[4] = {char('0' + signalNumber / 10 % 10), char('0' + signalNumber % 10), ')', '\0'};
  writeText(1, VIDEO_FAILED);
  writeText(2, "The display libraries crashed (signal ");
  writeText(2, number[0] == '0' ? number + 1 : number);
  writeText(2, " while ");
  writeText(2, guardedStep);
  writeText(2, "\n");
  _exit(2);
}

// Guards the display libraries' work named by `step`; null stops guarding
// and gives the signals back the handling they had before.
static void guardDisplayLibraries(const char* step) {
  static struct sigaction previous[std::size(CRASH_SIGNALS)];
  guardedStep = step;
  for (size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) {
    if (step == nullptr) {
      sigaction(CRASH_SIGNALS[i], &previous[i], nullptr);
      continue;
    }
    struct sigaction action {};
    action.sa_handler = onDisplayLibraryCrash;
    sigemptyset(&action.sa_mask);
    sigaction(CRASH_SIGNALS[i], &action, &previous[i]);
  }
}

// ---- Start-up, loop, shutdown -----------------------------------------------------

// The window shows one 2D picture. Left to itself, SDL 2 under the SDL 1.2
// interface presents it through OpenGL, which on most machines means
// Mesa's software GL and LLVM: several times the viewer's own memory, extra
// threads, a slower start, and crashes inside the GL stack under a memory
// limit. SDL's own settings for a software framebuffer avoid all of it;
// a value already in the environment is the user's and stays.
static void preferSoftwarePresentation() {
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "software", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);
}

// On an output scaled by 2 (a HiDPI screen under Wayland) the compositor
// enlarges an 800x600 window's picture itself, smoothing it. A window said
// to know HiDPI gets a buffer of the output's own pixels instead, and SDL
// enlarges the picture into it by repeating pixels, so each of the
// picture's pixels is shown as a 2x2 block of its own colour. At scale 1
// nothing changes. As above, the environment's values stay.
static void preferWholePixelScaling() {
  setenv("SDL12COMPAT_HIGHDPI", "1", 0);
  setenv("SDL12COMPAT_SCALE_METHOD", "nearest", 0);
}

// How many more descriptors this process may open, counted up to `most`.
static int descriptorsLeft(int most) {
  int opened[16];
  int n = 0;
  while (n < most && n < 16 && (opened[n] = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0) ++n;
  for (int i = 0; i < n; ++i) close(opened[i]);
  return n;
}

// Why no window could be had, on standard error. SDL gives its reason,
// except where it fell back to an invisible driver: then no display could
// be reached, for want of a DISPLAY, of descriptors to connect with (the
// connection and what SDL opens beside it), or of a server answering.
static void sayWhyNoWindow(bool fellBack) {
  if (!fellBack) {
    fprintf(stderr, "%s\n", SDL_GetError());
    return;
  }
  const char* display = getenv("DISPLAY");
  rlimit files{};
  if (display == nullptr || display[0] == '\0') {
    fprintf(stderr, "No display: DISPLAY is not set\n");
  } else if (descriptorsLeft(4) < 4 && getrlimit(RLIMIT_NOFILE, &files) == 0) {
    fprintf(stderr, "No display: too few file descriptors to connect to DISPLAY %s (the limit is %llu)\n",
            display, static_cast<unsigned long long>(files.rlim_cur));
  } else {
    fprintf(stderr, "No display: cannot connect to DISPLAY %s\n", display);
  }
}

// Everything start-up makes, released in the reverse order; safe on a start
// that got only part of the way.
static void releaseAll() {
  delete gView;
  gView = nullptr;
  SDL_FreeSurface(gScreen);
  gScreen = nullptr;
  stopRenderThreads();
  releaseQuitSignals();
  displayFd = -1;
  waylandDisplay = nullptr;
  windowUp = false;
  SDL_Quit();
}

// A start that failed after SDL started: what it said is flushed, whatever
// was made is released, and the status is that of a failed start.
static int startFailed() {
  fflush(stdout);
  releaseAll();
  return 2;
}

int startUp() {
  openMissingStandardStreams();
  // A message to a reader that has gone is lost like any failed message.
  signal(SIGPIPE, SIG_IGN);
  // Past the file-size limit a write fails (EFBIG) and the save says so, as
  // on a full disk, instead of the signal ending the viewer mid-file.
  signal(SIGXFSZ, SIG_IGN);
  preferSoftwarePresentation();
  preferWholePixelScaling();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    // The spelling is the program's fixed output, which users and scripts
    // may look for: not a typo to tidy.
    printf("Couldn't initalize SDL!");
    fflush(stdout);
    fprintf(stderr, "%s\n", SDL_GetError());
    return 2;
  }
  watchForDisplayErrors();
  guardDisplayLibraries("the window was made");
  fixWindowSizeOnWayland(true);
  gScreen = SDL_SetVideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_BITS_PER_PIXEL,
                             SDL_HWSURFACE | SDL_DOUBLEBUF);
  fixWindowSizeOnWayland(false);
  guardDisplayLibraries(nullptr);
  if (gScreen == nullptr || !videoDriverUsable()) {
    printf("%s", VIDEO_FAILED);
    fflush(stdout);
    // Why, for whoever reads the errors; standard output stays as it was.
    sayWhyNoWindow(gScreen != nullptr);
    return startFailed();
  }
  windowUp = true;
  displayFd = displayConnection();
  catchQuitSignals();
  removeLeftoverTemporaries();
  gSnapshotNumber = firstSnapshotNumber();
  gMaxIterations = FIRST_LIMIT;
  gPressX = gPressY = gReleaseX = 0.0;
  // Every picture is drawn into memory made here, once: a render never
  // allocates, so a memory limit can only stop the viewer at its start.
  gView = new (std::nothrow) FractalView(START.xMax, START.xMin, START.yMax, START.yMin);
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
  static bool shownOnce = false;
  if (!shownOnce) guardDisplayLibraries("the first picture was shown");
  Uint32 colour = SDL_MapRGB(gView->image->format, 200, 200, 0);
  SDL_FillRect(gScreen, nullptr, colour);
  SDL_Rect dst{0, 0, 0, 0};
  SDL_UpperBlit(gView->image, nullptr, gScreen, &dst);
  SDL_Flip(gScreen);
  gWindowStale = false;
  if (!shownOnce) guardDisplayLibraries(nullptr);
  shownOnce = true;
}

// An idle viewer sleeps in poll until the X server sends something, a quit
// signal arrives, or a second has passed (a wake-up costs next to nothing,
// and it bounds the wait should anything be missed). Pumping first flushes
// what Xlib holds for the server and moves what it has read into the queue,
// so nothing already received waits behind the sleep.
void waitForEvent() {
  SDL_PumpEvents();
  SDL_Event event;
  if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) != 0 || quitSignalled) return;
  pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {displayFd, POLLIN, 0}};
  // Without a display connection to wait on, a short sleep.
  if (poll(fds, displayFd >= 0 ? 2 : 1, displayFd >= 0 ? 1000 : 10) > 0 && fds[0].revents != 0) {
    char drained[64];
    while (read(wakePipe[0], drained, sizeof drained) > 0) {
    }
  }
}

int shutDown() {
  releaseAll();
  return 1;
}

// ---- Commands ----------------------------------------------------------------

static void setLimit(int, int, uint32_t limit) {
  gMaxIterations = limit;
  renderMandelbrot(limit, true);
}

static void back(int, int, uint32_t) {
  gView->popHistory();
  renderMandelbrot(BACK_LIMIT, true);
}

static void colourTable(int, int, uint32_t) { renderColorTable(); }
static void smoothRedraw(int, int, uint32_t) { renderMandelbrot(gMaxIterations, true); }
static void nothing(int, int, uint32_t) {}
static void sineRedraw(int, int, uint32_t) { renderMandelbrot(gMaxIterations, false); }
static void cubicVariant(int, int, uint32_t) { renderCubicVariant(); }

static void zoomIn(int mx, int my, uint32_t) {
  gView->zoomAt(static_cast<uint32_t>(mx), static_cast<uint32_t>(my), ZOOM_FACTOR);
  renderMandelbrot(gMaxIterations, true);
}

struct KeyBinding {
  SDLKey key;
  KeyCommand command;
  uint32_t arg;
};

static const KeyBinding KEYS[] = {
    {SDLK_1, setLimit, KEY_LIMITS[0]}, {SDLK_2, setLimit, KEY_LIMITS[1]},
    {SDLK_3, setLimit, KEY_LIMITS[2]}, {SDLK_4, setLimit, KEY_LIMITS[3]},
    {SDLK_5, setLimit, KEY_LIMITS[4]}, {SDLK_6, setLimit, KEY_LIMITS[5]},
    {SDLK_7, setLimit, KEY_LIMITS[6]}, {SDLK_b, back, 0},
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
  gPressX = gView->pixelToX(mx);
  gPressY = gView->pixelToY(my);
}

// A release off the window counts where it was made: left of the window is
// a left drag (a half turn), as the user dragged it.
void releaseCommand(int mx, int) {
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
}

// SDL 1.2 carries a button's position in 16 unsigned bits, and a button
// released off the window's left or top edge (the pointer is held by the
// window during a drag) comes as a negative position wrapped around. No
// window reaches 32768 pixels, so the bits are the signed position.
static int buttonColumn(const SDL_MouseButtonEvent& b) { return static_cast<int16_t>(b.x); }
static int buttonRow(const SDL_MouseButtonEvent& b) { return static_cast<int16_t>(b.y); }

// Key commands use the pointer as it was when the call began; a button uses
// the position carried by its own event, so a drag made while a picture was
// being drawn still zooms to the rectangle that was dragged.
bool handleEvents() {
  int mx = 0;
  int my = 0;
  SDL_GetMouseState(&mx, &my);
  if (quitSignalled) {
    quitSignalled = 0;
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
    // Only pointer motion leaves the window as it was; a command's picture,
    // an expose, a change of focus or visibility all want it drawn again.
    if (event.type != SDL_MOUSEMOTION) gWindowStale = true;
    switch (event.type) {
      case SDL_QUIT:
        quitOrDisplayLost();
        return false;
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) return false;
        if (!runKeyCommand(event.key.keysym.sym, mx, my)) return true;
        break;
      case SDL_MOUSEMOTION:
        return true;
      case SDL_MOUSEBUTTONDOWN:
        pressCommand(buttonColumn(event.button), buttonRow(event.button));
        return true;
      case SDL_MOUSEBUTTONUP:
        releaseCommand(buttonColumn(event.button), buttonRow(event.button));
        return true;
      default:
        break;
    }
  }
}
