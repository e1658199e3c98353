// The process around the viewer: standard streams a launcher left closed,
// signals that would end it mid-file, and the quit signals (SIGHUP, SIGINT,
// SIGTERM), which end it as closing its window does.
#pragma once

// Opens /dev/null on standard streams left closed, and has a reader that
// went away (SIGPIPE) or the file-size limit (SIGXFSZ) fail the write at
// hand instead of ending the process.
void protectProcess();

// From here on a quit signal is noted and wakes the idle wait.
void catchQuitSignals();
// The signals' default handling back, the wake-up pipe closed.
void releaseQuitSignals();
// Whether a quit signal has come and not yet been taken.
bool quitSignalPending();
// Takes the note of a quit signal: whether there was one.
bool takeQuitSignal();
// The descriptor that becomes readable when a quit signal comes (-1 when
// the pipe could not be made), and the emptying of it once woken.
int quitWakeDescriptor();
void drainQuitWake();
