// The idle wait of the display loop on the desktop: asleep in poll until
// the display or a quit signal has something for the viewer.
#include <poll.h>

#include "app/app.h"
#include "app/display.h"
#include "app/signals.h"

// An idle viewer sleeps in poll until the X server sends something, a quit
// signal arrives, or a second has passed (a wake-up costs next to nothing,
// and it bounds the wait should anything be missed). Pumping first flushes
// what Xlib holds for the server and moves what it has read into the queue,
// so nothing already received waits behind the sleep.
void waitForEvent() {
  SDL_PumpEvents();
  SDL_Event event;
  if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) != 0 || quitSignalPending()) return;
  int display = displayWakeDescriptor();
  pollfd fds[2] = {{quitWakeDescriptor(), POLLIN, 0}, {display, POLLIN, 0}};
  // Without a display connection to wait on, a short sleep.
  if (poll(fds, display >= 0 ? 2 : 1, display >= 0 ? 1000 : 10) > 0 && fds[0].revents != 0) {
    drainQuitWake();
  }
}
