// The process around the viewer: standard streams, the signals that would
// end it mid-file, and the quit signals with the pipe that wakes the idle
// wait. Only async-signal-safe calls in the handler.
#include "app/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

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

void protectProcess() {
  // The display libraries are loaded: an abort from here on is a crash to
  // report as one (loading.cpp caught it until now).
  signal(SIGABRT, SIG_DFL);
  openMissingStandardStreams();
  // A message to a reader that has gone is lost like any failed message.
  signal(SIGPIPE, SIG_IGN);
  // Past the file-size limit a write fails (EFBIG) and the save says so, as
  // on a full disk, instead of the signal ending the viewer mid-file.
  signal(SIGXFSZ, SIG_IGN);
}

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

void catchQuitSignals() {
  quitSignalled = 0;
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : QUIT_SIGNALS) sigaction(s, &action, nullptr);
}

void releaseQuitSignals() {
  for (int s : QUIT_SIGNALS) signal(s, SIG_DFL);
  for (int& fd : wakePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool quitSignalPending() { return quitSignalled != 0; }

bool takeQuitSignal() {
  if (quitSignalled == 0) return false;
  quitSignalled = 0;
  return true;
}

int quitWakeDescriptor() { return wakePipe[0]; }

void drainQuitWake() {
  char drained[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], drained, sizeof drained) > 0) {
  }
}
