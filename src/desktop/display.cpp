// The display beneath SDL 1.2's own calls: settings, the window made or
// why not, a frame shown, a lost display or compositor, crashes of the
// display libraries while the window is made, and the connection an idle
// viewer sleeps on. All it keeps is in one struct, `display`.
#include "app/display.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "config.h"

// ---- What the display keeps -----------------------------------------------------------

using GetErrorText = int (*)(Display*, int, char*, int);
using WaylandError = int (*)(void*);
// The library signals whose crash while the window is made is a failed start.
static const int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct DisplayState {
  // Once the window is up a lost display ends with status 3, not 2.
  bool windowUp = false;
  // The connection to sleep on; -1 under a driver without one.
  int connection = -1;
  // Xlib's words for an X error, when Xlib is loaded.
  GetErrorText xErrorText = nullptr;
  // The Wayland connection and its own record of why it broke.
  void* waylandDisplay = nullptr;
  WaylandError waylandError = nullptr;
  // SDL 2 underneath, held while the window is made under Wayland.
  void* sdl2Library = nullptr;
  // What the display libraries are doing while guarded (null: unguarded),
  // and the handling the crash signals had before.
  const char* guardedStep = nullptr;
  struct sigaction unguarded[std::size(CRASH_SIGNALS)] = {};
  // The first picture the process shows is guarded; by the next one the
  // display libraries have set themselves up. Kept across windows.
  bool framesShown = false;
  // Why no window could be had, when the words are the program's own.
  char whyNoWindow[4096] = "";
};

static DisplayState display;

// ---- Settings ------------------------------------------------------------------------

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

// Why SDL, having fallen back to an invisible driver, reached no display:
// for want of a DISPLAY, of descriptors to connect with (the connection
// and what SDL opens beside it), or of a server answering.
static const char* whyNoDisplay() {
  char* why = display.whyNoWindow;
  const char* name = getenv("DISPLAY");
  rlimit files{};
  if (name == nullptr || name[0] == '\0') {
    snprintf(why, sizeof display.whyNoWindow, "No display: DISPLAY is not set");
  } else if (descriptorsLeft(4) < 4 && getrlimit(RLIMIT_NOFILE, &files) == 0) {
    snprintf(why, sizeof display.whyNoWindow,
             "No display: too few file descriptors to connect to DISPLAY %s (the limit is %llu)",
             name, static_cast<unsigned long long>(files.rlim_cur));
  } else {
    snprintf(why, sizeof display.whyNoWindow, "No display: cannot connect to DISPLAY %s", name);
  }
  return why;
}

// SDL 2 underneath falls back to an invisible driver when no display can be
// reached; a viewer nobody can see is a failed start unless it was asked for.
static bool videoDriverUsable() {
  char name[64] = "";
  if (SDL_VideoDriverName(name, sizeof name) == nullptr) return false;
  if (strcmp(name, "offscreen") != 0 && strcmp(name, "dummy") != 0) return true;
  const char* wanted = getenv("SDL_VIDEODRIVER");
  return wanted != nullptr && strcmp(wanted, name) == 0;
}

// ---- A lost display ---------------------------------------------------------------

// Xlib's own answer to a display that goes away, or to a request on a window
// another program has destroyed, is a line on stderr and exit(1), the status
// of a normal quit. The program says it in its own words and ends with a
// status of its own instead: while start-up makes the window, an X error is
// a failed start (2); once the window is up, a lost display or window (3).
// Every saved picture is already whole (saving never waits on the display),
// so nothing is lost by not unwinding. SDL loads Xlib as it starts; the
// handlers are set only if it did.
const char VIDEO_FAILED[] = "Couldn't set video mode! Quitting...";

static void failStartOnDisplay(const char* reason) {
  printf("%s", VIDEO_FAILED);
  fflush(stdout);
  fprintf(stderr, "%s\n", reason);
  _exit(EXIT_NO_START);
}

static int displayLost(Display*) {
  if (!display.windowUp) failStartOnDisplay("The connection to the display broke while the window was made");
  printf("Lost the connection to the display. Quitting...\n");
  fflush(stdout);
  _exit(EXIT_DISPLAY_LOST);
}

static int windowLost(Display* connection, XErrorEvent* error) {
  if (!display.windowUp) {
    char text[256] = "";
    if (display.xErrorText != nullptr) {
      display.xErrorText(connection, error->error_code, text, sizeof text);
    }
    char reason[320];
    snprintf(reason, sizeof reason, "X error while the window was made: %s (request %d)", text,
             error->request_code);
    failStartOnDisplay(reason);
  }
  printf("Lost the window on the display. Quitting...\n");
  fflush(stdout);
  _exit(EXIT_DISPLAY_LOST);
}

static void watchForDisplayErrors() {
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  using SetIOHandler = XIOErrorHandler (*)(XIOErrorHandler);
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  auto setIOHandler = reinterpret_cast<SetIOHandler>(dlsym(x11, "XSetIOErrorHandler"));
  auto setHandler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
  display.xErrorText = reinterpret_cast<GetErrorText>(dlsym(x11, "XGetErrorText"));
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
// the oldest this program is built with. The layout is copied rather than
// included: SDL 2's SDL_syswm.h names the same types as SDL 1.2's headers,
// so the two cannot meet in one file, and it comes with libsdl2-dev, some
// fifty packages more to build with, for a layout SDL 2 keeps for all 2.x.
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
        display.waylandDisplay = info.info.waylandDisplay;
        display.waylandError = errorOf;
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

static int fixSizeWhenShown(void*, Sdl2WindowEvent* event) {
  if (event->type != SDL2_WINDOWEVENT || event->event != SDL2_WINDOWEVENT_SHOWN) return 1;
  void* sdl2 = display.sdl2Library;
  auto windowFromId = reinterpret_cast<void* (*)(uint32_t)>(dlsym(sdl2, "SDL_GetWindowFromID"));
  auto setLeast = reinterpret_cast<Sdl2SetSize>(dlsym(sdl2, "SDL_SetWindowMinimumSize"));
  auto setMost = reinterpret_cast<Sdl2SetSize>(dlsym(sdl2, "SDL_SetWindowMaximumSize"));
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
  if (on) display.sdl2Library = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (display.sdl2Library == nullptr) return;
  using ChangeWatch = void (*)(Sdl2EventWatch, void*);
  auto change = reinterpret_cast<ChangeWatch>(
      dlsym(display.sdl2Library, on ? "SDL_AddEventWatch" : "SDL_DelEventWatch"));
  if (change != nullptr) change(fixSizeWhenShown, nullptr);
  if (!on) {
    dlclose(display.sdl2Library);  // SDL 1.2 holds it
    display.sdl2Library = nullptr;
  }
}

// A quit that comes from a broken Wayland connection ends the viewer as a
// lost X display does. (Under X the handlers above have ended it already.)
void endIfDisplayLost() {
  if (display.waylandDisplay != nullptr && display.waylandError != nullptr &&
      display.waylandError(display.waylandDisplay) != 0) {
    displayLost(nullptr);
  }
}

// ---- The display libraries crashing as the window is made -----------------------

// Under a tight memory limit (ulimit -v) the GL stack that SDL needs on some
// displays (Wayland) may crash or abort instead of failing, while the window
// is made or the first frame is shown. There, such a crash is a failed start
// said in the program's words, not a signal. Only async-signal-safe calls.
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
  writeText(2, display.guardedStep);
  writeText(2, "\n");
  _exit(EXIT_NO_START);
}

// Guards the display libraries' work named by `step`; null stops guarding
// and gives the signals back the handling they had before.
static void guardDisplayLibraries(const char* step) {
  display.guardedStep = step;
  for (size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) {
    if (step == nullptr) {
      sigaction(CRASH_SIGNALS[i], &display.unguarded[i], nullptr);
      continue;
    }
    struct sigaction action {};
    action.sa_handler = onDisplayLibraryCrash;
    sigemptyset(&action.sa_mask);
    sigaction(CRASH_SIGNALS[i], &action, &display.unguarded[i]);
  }
}

// ---- Open, show, close ---------------------------------------------------------------

OpenedDisplay openDisplay() {
  preferSoftwarePresentation();
  preferWholePixelScaling();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return {nullptr, NoWindow::sdlFailed, SDL_GetError()};
  watchForDisplayErrors();
  guardDisplayLibraries("the window was made");
  fixWindowSizeOnWayland(true);
  SDL_Surface* screen = SDL_SetVideoMode(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_BITS_PER_PIXEL,
                                         SDL_HWSURFACE | SDL_DOUBLEBUF);
  fixWindowSizeOnWayland(false);
  guardDisplayLibraries(nullptr);
  if (screen == nullptr) return {nullptr, NoWindow::noVideoMode, SDL_GetError()};
  // SDL's invisible window is left for closeDisplay, as SDL_Quit frees it.
  if (!videoDriverUsable()) return {nullptr, NoWindow::noVideoMode, whyNoDisplay()};
  display.windowUp = true;
  display.connection = displayConnection();
  return {screen, NoWindow::none, ""};
}

// The fill shows only where the picture does not reach.
void showFrame(SDL_Surface* screen, SDL_Surface* image) {
  bool first = !display.framesShown;
  if (first) guardDisplayLibraries("the first picture was shown");
  Uint32 colour = SDL_MapRGB(image->format, 200, 200, 0);
  SDL_FillRect(screen, nullptr, colour);
  SDL_Rect dst{0, 0, 0, 0};
  SDL_UpperBlit(image, nullptr, screen, &dst);
  SDL_Flip(screen);
  if (first) guardDisplayLibraries(nullptr);
  display.framesShown = true;
}

int displayWakeDescriptor() { return display.connection; }

void closeDisplay() {
  display.connection = -1;
  display.waylandDisplay = nullptr;
  display.windowUp = false;
  SDL_Quit();
}
