// Quendrik: start-up, the display loop, shutdown.
#include "app/app.h"

int main(int, char**) {
  int status = startUp();
  if (status != 0) return status;
  for (;;) {
    drawFrame();
    if (!handleEvents()) break;
    // An idle viewer waits for the next event instead of spinning.
    waitForEvent(10);
  }
  return shutDown();
}
