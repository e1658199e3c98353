// Quendrik: start-up, the display loop, shutdown.
#include "app/app.h"

int main(int, char**) {
  int status = startUp();
  if (status != 0) return status;
  for (;;) {
    // The window is drawn again only when what it shows may have changed,
    // so an idle viewer costs nothing; and always before the loop sleeps,
    // so a command's picture is on screen as soon as it is drawn.
    if (gWindowStale) drawFrame();
    waitForEvent();
    if (!handleEvents()) break;
  }
  return shutDown();
}
