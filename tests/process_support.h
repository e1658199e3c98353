// Processes for the tests: child processes started with exactly the streams
// and environment a test gives them, the real program among them, waits
// bounded in time, stand-ins for other viewers, and a virtual X display of
// the test's own.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Polls until the condition holds or the time is up; says which.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
void pauseMs(int ms);

// The test's own environment with `changes` made: NAME=VALUE sets, NAME=
// (nothing after the sign) removes.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);
// "PATH=" and the test's own PATH, for children that need to find programs.
std::string inheritedPath();

// Where a child's standard output goes.
enum class Output {
  file,        // into the file named by `out`
  closed,      // descriptor 1 closed, as `>&-` leaves it
  goneReader,  // a pipe whose reading end is already closed
};

// A resource limit for a child, as `ulimit` sets one (soft and hard).
struct Limit {
  int resource;  // RLIMIT_AS, RLIMIT_FSIZE, RLIMIT_NOFILE, ...
  rlim_t value;
};

struct Launch {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  std::vector<std::string> env;   // the whole environment
  std::string dir = ".";
  std::string out = "/dev/null";
  std::string err = "/dev/null";
  int errFd = -1;  // when not -1, standard error is this descriptor (a terminal's), not `err`
  Output output = Output::file;
  int passFd = -1;  // handed on as descriptor 3 when not -1
  std::vector<Limit> limits;
  uid_t user = 0;  // run as this user when not 0 and the test is root
  int umask = -1;  // the child's umask; -1 keeps the test's own
};

// Starts a child; it dies with the test process.
pid_t spawn(const Launch& launch);

// The copy of a program or file a test tries: the one the environment
// variable `name` names, so that the same tests can try another copy (an
// installed one, or the one `make run` built), else `built`, the one built
// beside the tests.
std::string copyUnderTest(const char* name, const char* built);

#ifdef QUENDRIK_BINARY
// The real program (the tests that run it are given its path, which
// QUENDRIK_BINARY in the environment replaces) as every test starts it: in
// `folder`, with exactly the environment `env`, its standard output and
// error into program.out and program.err in `logs`.
inline Launch programLaunch(const std::vector<std::string>& env, const std::string& folder,
                            const std::string& logs) {
  Launch launch;
  launch.argv = {copyUnderTest("QUENDRIK_BINARY", QUENDRIK_BINARY)};
  launch.env = env;
  launch.dir = folder;
  launch.out = logs + "/program.out";
  launch.err = logs + "/program.err";
  return launch;
}
#endif

// A pseudo-terminal `columns` wide, as a terminal window a child's output
// goes to (Launch::errFd = slave); what the child writes gathers in
// `output` as the test drains it. `why` says what failed when `master` is
// -1.
struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  std::string output;
  std::string why;
  explicit PseudoTerminal(int columns);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  // The window made `columns` wide, as a user drags it.
  void resize(int columns);
  // Adds what the child has written so far to `output`, without waiting.
  void drain();
};

// The exit status, 128 + the signal for a killed process, or -1 when it is
// still running after timeoutMs (it is then killed). `peakKb`, when given,
// gets the most memory the process had resident at once, in kilobytes.
int waitForExit(pid_t pid, int timeoutMs, long* peakKb = nullptr);

// A child killed and reaped if the test leaves before it ends.
struct Child {
  pid_t pid = -1;
  Child() = default;
  explicit Child(pid_t p) : pid(p) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
  // waitForExit, after which the child is gone either way.
  int wait(int timeoutMs, long* peakKb = nullptr);
};

// The id of a child that has ended and been reaped, as a viewer that was
// killed leaves its id behind: no process holds it for now. -1 when no
// child could be made.
pid_t endedProcessId();
// A child that waits, doing nothing, until it is killed (it dies with the
// test process), as a viewer busy saving; -1 when none could be made.
pid_t startIdleProcess();

// An Xvfb on a display number it picks itself among the free ones, started
// with -noreset: a server that resets when its last client leaves would
// refuse a program connecting at that moment. `display` is ":N", or empty
// (with the reason in `why`) when it did not come up.
struct Xvfb {
  Child server;
  std::string display;
  std::string why;
  explicit Xvfb(const std::string& logDir);
};

// The first library of an OpenGL stack (libGL, libEGL, Mesa's drivers,
// LLVM) that the process has mapped, or empty when it has none.
std::string glLibraryMappedBy(pid_t pid);

// The CPU time all the process's threads have used so far, in nanoseconds.
uint64_t cpuTimeNs(pid_t pid);

// Runs a shell command (bounded to 10 s) and returns its standard output
// without the final line breaks.
std::string shell(const std::string& command);

// An exFAT file system through FUSE, as on a memory card or a drive made
// for other systems: no hard links, no symbolic links, no rename without
// replace, no extended attributes. Made in a small image file on a loop
// device and mounted at `folder` (made when missing), writable by everyone;
// unmounted and removed with the object. Needs root, a free loop device,
// /dev/fuse, mkfs.exfat and mount.exfat-fuse: where any is missing,
// `mounted` is false and `why` says what.
struct ExfatMount {
  std::string folder;
  std::string image;
  std::string device;
  bool mounted = false;
  std::string why;
  explicit ExfatMount(const std::string& folder);
  ~ExfatMount();
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;
};
