// The output file: written under a hidden temporary name beside it, flushed
// to disk and renamed into place, so that no one ever sees a cut-short
// poster under its name. A signal that ends the program removes the
// temporary file first; a failed write, a full disk or the file-size limit
// remove it too, and so does a shortage of memory inside the C++ library.
// An existing file is replaced only when asked, and never by a race: the
// rename itself refuses.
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

#include "files.h"
#include "poster/poster.h"

namespace {

// What the signal handler needs, set only with the signals blocked.
char gTemporary[PATH_MAX] = "";
// The poster's name, for the line a shortage of memory ends with.
const char* gOutput = nullptr;
volatile sig_atomic_t gTemporaryMade = 0;
const int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void writeText(const char* text) {
  if (write(2, text, strlen(text)) < 0) {
    // Nothing more can be said.
  }
}

// Only async-signal-safe calls: the program ends here, its threads with it.
void onEndSignal(int signalNumber) {
  if (gTemporaryMade) unlink(gTemporary);
  writeText(PROGRAM);
  writeText(signalNumber == SIGINT ? ": interrupted" : ": terminated");
  writeText("; no poster written\n");
  _exit(128 + signalNumber);
}

sigset_t endSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : END_SIGNALS) sigaddset(&set, s);
  return set;
}

// The folder that holds `file`, flushed so that the rename is on disk too.
void syncFolderOf(const char* file) {
  char folder[PATH_MAX];
  snprintf(folder, sizeof folder, "%s", file);
  char* slash = strrchr(folder, '/');
  if (slash == nullptr) snprintf(folder, sizeof folder, ".");
  else if (slash == folder) slash[1] = '\0';
  else *slash = '\0';
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

void forgetTemporary() {
  sigset_t set = endSignals(), previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  if (gTemporaryMade) unlink(gTemporary);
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
  fprintf(stderr, "%s: %s\n", PROGRAM, text);
}

void catchMemoryShortage() { std::set_new_handler(endForLackOfMemory); }

void catchSignals() {
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  for (int s : END_SIGNALS) sigaction(s, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

int openTemporary(const char* file) {
  const char* slash = strrchr(file, '/');
  int folderLength = slash == nullptr ? 0 : static_cast<int>(slash - file + 1);
  const char* base = file + folderLength;
  char name[PATH_MAX];
  int n = snprintf(name, sizeof name, "%.*s.%s.%ld.part", folderLength, file, base,
                   static_cast<long>(getpid()));
  if (n < 0 || size_t(n) >= sizeof name) {
    complain("%s: %s", file, strerror(ENAMETOOLONG));
    return -1;
  }
  sigset_t set = endSignals(), previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  memcpy(gTemporary, name, sizeof name);
  gOutput = file;
  // Read and write for everyone, less the umask, as every tool makes files.
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  int savedErrno = errno;
  gTemporaryMade = fd >= 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) complain("%s: %s", file, strerror(savedErrno));
  return fd;
}

void abandonOutput(int fd) {
  close(fd);
  forgetTemporary();
}

bool finishOutput(int fd, const char* file, bool force, int failure) {
  if (failure == 0 && fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    complain("%s: %s", file, strerror(failure));
    forgetTemporary();
    return false;
  }
  // From here the poster is whole: a signal waits until it is in place.
  sigset_t set = endSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if ((force ? rename(gTemporary, file) : renameNoReplace(gTemporary, file)) != 0) {
    int savedErrno = errno;
    if (savedErrno == EEXIST) {
      complain("%s: the file exists (--force replaces it)", file);
    } else {
      complain("%s: %s", file, strerror(savedErrno));
    }
    forgetTemporary();
    return false;
  }
  gTemporaryMade = 0;
  syncFolderOf(file);
  return true;
}
