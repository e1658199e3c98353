// The process around the viewer, in the browser: a page has no standard
// streams to reopen and no signals to catch; the page itself ends the viewer.
#include "app/signals.h"

void protectProcess() {}
void catchQuitSignals() {}
void releaseQuitSignals() {}
bool quitSignalPending() { return false; }
bool takeQuitSignal() { return false; }
int quitWakeDescriptor() { return -1; }
void drainQuitWake() {}
