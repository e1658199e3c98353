// The output file: put in place as files.h puts every finished file (a
// hidden temporary name beside it, flushed to disk, renamed), so that no
// one ever sees a cut-short poster under its name. A signal that ends the
// program removes the temporary file first; a failed write, a full disk or
// the file-size limit remove it too, and so does a shortage of memory
// inside the C++ library. An existing file is replaced only when asked,
// and never by a race: the rename itself refuses.
#include "poster/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <stdio_ext.h>

#include "files.h"
#include "poster/progress.h"

namespace {

// What the signal handler needs, set only with the signals blocked: the
// temporary file's name, in a fixed buffer, and whether it is there.
PendingFile gPending;
volatile sig_atomic_t gTemporaryMade = 0;
// The poster's name, for the line a shortage of memory ends with (the new
// handler, like a signal handler, is given nothing).
const char* gOutput = nullptr;
// What a signal leaves undone, the end of the line it is said with.
const char* gSignalNote = "";
// Every signal whose default action ends the program and that can be
// caught: the temporary file must not outlive it. (SIGKILL cannot be:
// what it leaves, the next run in the folder clears away.)
const int END_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                           SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

// Only async-signal-safe calls: the program ends here, its threads with it.
void onEndSignal(int signalNumber) {
  if (gTemporaryMade) unlink(gPending.temporary);
  clearProgress();
  writeMessage(PROGRAM);
  writeMessage(signalNumber == SIGINT ? ": interrupted" : ": terminated");
  writeMessage(gSignalNote);
  writeMessage("\n");
  _exit(128 + signalNumber);
}

sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : END_SIGNALS) sigaddset(&set, s);
  return set;
}

void forgetTemporary() {
  sigset_t set = endSignals(), previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  if (gTemporaryMade) unlink(gPending.temporary);
  gTemporaryMade = 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

// The C++ library throws where memory runs out (a string or a list that
// grows, a thread's state), and nothing here catches: the program would
// abort, leaving its temporary file. It ends so instead, as any failure
// does.
void endForLackOfMemory() {
  forgetTemporary();
  if (gOutput != nullptr) complain("%s: %s", gOutput, strerror(ENOMEM));
  else complain("%s", strerror(ENOMEM));
  _exit(1);
}

void complain(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char line[sizeof text + 64];
  snprintf(line, sizeof line, "%s: %s\n", PROGRAM, text);
  clearProgress();
  writeMessage(line);
}

// The read end of the pipe that is the libraries' standard error, and the
// last line read from it since the last libraryLine.
static int gLibraryPipe = -1;
static char gLibraryLine[256] = "";

void catchLibraryMessages() {
  if (gLibraryPipe >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // A copy of standard error for our own messages, above the descriptors
  // a library might close or reuse as its own.
  int own = fcntl(2, F_DUPFD_CLOEXEC, 10);
  if (own < 0 || dup2(ends[1], 2) < 0) {
    if (own >= 0) close(own);
    close(ends[0]);
    close(ends[1]);
    return;
  }
  close(ends[1]);
  setMessageDescriptor(own);
  gLibraryPipe = ends[0];
}

const char* libraryLine() {
  char text[4096];
  std::string pending;
  ssize_t n;
  // The pipe's writes never block: what does not fit is lost, and the
  // lines that matter are the last ones.
  while (gLibraryPipe >= 0 && (n = read(gLibraryPipe, text, sizeof text)) > 0) {
    pending.append(text, size_t(n));
  }
  for (size_t start = 0; start < pending.size();) {
    size_t end = pending.find('\n', start);
    if (end == std::string::npos) end = pending.size();
    if (end > start) {
      snprintf(gLibraryLine, sizeof gLibraryLine, "%.*s", int(end - start),
               pending.c_str() + start);
    }
    start = end + 1;
  }
  return gLibraryLine;
}

// As GNU programs close it: text that never reached the file (a full disk,
// a closed descriptor) is a failure. A descriptor that was closed but never
// written to is not.
int closeStandardOutput(int status) {
  bool pending = __fpending(stdout) != 0;
  bool failedBefore = ferror(stdout) != 0;
  errno = 0;
  bool closeFailed = fclose(stdout) != 0;
  if (failedBefore || (closeFailed && (pending || errno != EBADF))) {
    if (closeFailed && errno != 0) complain("write error: %s", strerror(errno));
    else complain("write error");
    return 1;
  }
  return status;
}

void catchMemoryShortage() { std::set_new_handler(endForLackOfMemory); }

void catchSignals(const char* note) {
  gSignalNote = note;
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  for (int s : END_SIGNALS) sigaction(s, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

bool isStandardOutput(const char* file) { return strcmp(file, "-") == 0; }

Standing whatStandsAt(const char* file) {
  struct stat st;
  if (lstat(file, &st) != 0) {
    if (errno == ENOENT) return Standing::nothing;
    complain("%s: %s", file, strerror(errno));
    return Standing::refused;
  }
  if (S_ISDIR(st.st_mode)) {
    complain("%s: %s", file, strerror(EISDIR));
    return Standing::refused;
  }
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    complain("%s: not a regular file (--force replaces only files)", file);
    return Standing::refused;
  }
  return Standing::replaceable;
}

Outcome checkOutput(const char* file, bool force) {
  if (isStandardOutput(file)) {
    if (isatty(STDOUT_FILENO) == 1) {
      complain("-: standard output is a terminal (name a FILE.png, or send it to a file or pipe)");
      return Outcome::refused;
    }
    return Outcome::goOn;
  }
  // Asked before any work: the rename refuses again should a file appear
  // meanwhile.
  Standing there = whatStandsAt(file);
  if (there == Standing::refused) return Outcome::failed;
  if (there == Standing::replaceable && !force) {
    complain("%s: the file exists (--force replaces it)", file);
    return Outcome::failed;
  }
  char folder[PATH_MAX];
  // Any temporary file a dead process left, whatever it was writing.
  if (folderOf(file, folder, sizeof folder)) removeStaleTemporaries(folder, nullptr);
  return Outcome::goOn;
}

int openOutput(const char* file) {
  if (isStandardOutput(file)) return STDOUT_FILENO;
  sigset_t set = endSignals(), previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  gOutput = file;
  bool opened = openPending(gPending, file);
  int savedErrno = errno;
  gTemporaryMade = opened;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!opened) complain("%s: %s", file, strerror(savedErrno));
  return opened ? gPending.fd : -1;
}

const char* outputTemporary() { return gPending.temporary; }

void abandonOutput(const char* file) {
  if (isStandardOutput(file)) return;
  close(gPending.fd);
  gPending.fd = -1;
  forgetTemporary();
}

// A stream ends with its last byte written: nothing to flush to disk (a
// pipe cannot be) or to rename.
static Outcome finishStandardOutput(int failure) {
  if (failure == 0 && close(STDOUT_FILENO) != 0) failure = errno;
  if (failure != 0) complain("-: %s", strerror(failure));
  return failure == 0 ? Outcome::goOn : Outcome::failed;
}

Outcome finishOutput(const char* file, bool force, int failure, const Equivalent* equivalent) {
  if (isStandardOutput(file)) return finishStandardOutput(failure);
  if (!closePending(gPending, failure)) {
    complain("%s: %s", file, strerror(errno));
    forgetTemporary();
    return Outcome::failed;
  }
  // From here the file is whole: a signal waits until it is in place (or
  // known not to be), and then ends the program as ever, so that a run of
  // many files (a movie's frames) stops at once after the one it was on.
  sigset_t set = endSignals(), previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  bool came = false;  // a file came under the name meanwhile, and was not to be replaced
  Outcome placed = Outcome::goOn;
  if (!placePending(gPending, file, force ? Replacing::filesOrLinks : Replacing::nothing)) {
    int savedErrno = errno;
    came = savedErrno == EEXIST && !force;
    if (savedErrno == EEXIST && force) {
      complain("%s: not a regular file (--force replaces only files)", file);
    } else if (!came) {
      complain("%s: %s", file, strerror(savedErrno));
    }
    forgetTemporary();
    placed = Outcome::failed;
  } else {
    gTemporaryMade = 0;
    syncFolderOf(file);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Looked at with ours gone, so that a signal meanwhile leaves nothing.
  if (came && equivalent != nullptr && equivalent->same(file, equivalent->context)) {
    return Outcome::goOn;
  }
  if (came) complain("%s: the file exists (--force replaces it)", file);
  return placed;
}
