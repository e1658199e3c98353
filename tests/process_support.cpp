// Child processes, bounded waits, stand-ins for other viewers and a virtual
// X display for the tests.
#include "process_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support.h"

using Clock = std::chrono::steady_clock;

void pauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last pause. A false answer can therefore come about 20 ms late, plus the
// time the condition itself takes.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    pauseMs(20);
  }
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  // The sign stays part of the name, so whole names are compared: "HOME=/x" gives "HOME=", which
  // does not match an entry of HOMEPAGE.
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool changed = false;
    for (const std::string& c : changes) changed = changed || nameOf(c) == nameOf(entry);
    if (!changed) env.push_back(entry);
  }
  for (const std::string& c : changes) {
    if (c.back() != '=') env.push_back(c);
  }
  return env;
}

std::string inheritedPath() {
  const char* path = getenv("PATH");
  return std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin");
}

// A variable that is set but empty counts as unset.
std::string copyUnderTest(const char* name, const char* built) {
  const char* chosen = getenv(name);
  return chosen != nullptr && *chosen != '\0' ? chosen : built;
}

// Returns -1 only when the pipe or the fork fails. What goes wrong later, in the child, shows as
// its exit status: 126 when a step of the setup failed, 127 when the program could not be
// executed.
pid_t spawn(const Launch& launch) {
  // Built before the fork, because allocating memory is not async-signal-safe. The pointers borrow
  // the strings in `launch`, which the child has in its own copy of the memory.
  std::vector<char*> args, envp;
  for (const std::string& a : launch.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : launch.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int gone[2] = {-1, -1};
  if (launch.output == Output::goneReader && pipe2(gone, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid != 0) {
    // The parent gives up both ends; once the child has closed its reading end too, no reader is
    // left and a write fails.
    for (int fd : gone) {
      if (fd >= 0) close(fd);
    }
    return pid;
  }
  // Only async-signal-safe calls from here to exec. A test that dies takes
  // its display server and program with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // An ignored signal stays ignored across exec, so the default is restored whatever the test
  // process had set.
  signal(SIGPIPE, SIG_DFL);
  int in = open("/dev/null", O_RDONLY);
  int err = launch.errFd >= 0 ? launch.errFd
                              : open(launch.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0) _exit(126);
  // The duplicate does not inherit close-on-exec, so descriptor 3 survives exec although the pipe
  // it comes from was opened with O_CLOEXEC.
  if (launch.passFd >= 0 && dup2(launch.passFd, 3) < 0) _exit(126);
  switch (launch.output) {
    case Output::file: {
      int out = open(launch.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0) _exit(126);
      break;
    }
    case Output::closed:
      close(1);
      break;
    case Output::goneReader:
      close(gone[0]);
      if (dup2(gone[1], 1) < 0) _exit(126);
      break;
  }
  // Runs after the streams are in place, since it also closes the descriptors they were duplicated
  // from.
  for (int fd = launch.passFd >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
  // Comes after the output files are opened, so relative `out` and `err` paths start from the
  // test's folder, not from `dir`.
  if (chdir(launch.dir.c_str()) != 0) _exit(126);
  // The order matters: after setuid the process lacks the right to change its groups. The user's
  // number serves as the group's number as well.
  if (launch.user != 0 && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(launch.user) != 0 || setuid(launch.user) != 0)) {
    _exit(126);
  }
  if (launch.umask >= 0) umask(static_cast<mode_t>(launch.umask));
  // Set last, so that a low limit on files or descriptors cannot disturb the setup above.
  for (const Limit& l : launch.limits) {
    rlimit r{l.value, l.value};
    if (setrlimit(l.resource, &r) != 0) _exit(126);
  }
  // The lookup uses the PATH of the calling process, not the one in `envp`.
  execvpe(args[0], args.data(), envp.data());
  // _exit leaves out the exit handlers and the buffered output copied from the test process.
  _exit(127);
}

PseudoTerminal::PseudoTerminal(int columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    why = std::string("no pseudo-terminal: ") + strerror(errno);
    master = slave = -1;
    return;
  }
  // Lets drain stop when nothing is waiting. Only the master is changed; the child's writes to the
  // slave still block.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

// The kernel tells the terminal's foreground process group of a changed size with SIGWINCH.
void PseudoTerminal::resize(int columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master, TIOCSWINSZ, &size);
}

void PseudoTerminal::drain() {
  char buffer[4096];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
}

// Reaps the process in every case where it had a valid pid, so the same pid must not be waited for
// again. A child killed by SIGKILL (9) gives 137.
int waitForExit(pid_t pid, int timeoutMs, long* peakKb) {
  // No pid of -1 or 0 may reach waitpid or kill: they mean every child, or
  // every process.
  if (pid <= 0) return -1;
  int status = 0;
  struct rusage usage {};
  bool ended = waitUntil([&] { return wait4(pid, &status, WNOHANG, &usage) == pid; }, timeoutMs);
  // Stays 0 after a timeout, since wait4 fills in the usage only for a child that has ended.
  if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

Child::~Child() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

int Child::wait(int timeoutMs, long* peakKb) {
  if (pid <= 0) return -1;
  int status = waitForExit(pid, timeoutMs, peakKb);
  // The number may be given to another process once reaped; clearing it keeps the destructor from
  // killing that one, and makes a second wait return -1.
  pid = -1;
  return status;
}

pid_t endedProcessId() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (pid < 0) return -1;
  // Until it is reaped, the ended child would still hold its id as a zombie.
  waitpid(pid, nullptr, 0);
  return pid;
}

pid_t startIdleProcess() {
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // pause returns after a handled signal, hence the loop; the child must never return into the
    // test's code.
    for (;;) pause();
  }
  return pid < 0 ? -1 : pid;
}

Xvfb::Xvfb(const std::string& logDir) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = "no pipe";
    return;
  }
  Launch launch;
  launch.argv = {"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp"};
  launch.env = {inheritedPath()};
  launch.dir = logDir;
  launch.out = logDir + "/xvfb.out";
  launch.err = logDir + "/xvfb.err";
  launch.passFd = fds[1];
  server.pid = spawn(launch);
  // With the parent's copy closed, a server that dies early ends the pipe, and the loop below
  // stops at once instead of after 20 seconds.
  close(fds[1]);
  // The server writes its display number once it accepts clients.
  std::string number;
  Clock::time_point end = Clock::now() + std::chrono::seconds(20);
  // The number may come in pieces and is complete only at its line break: "1" and then "2\n" make
  // ":12".
  while (number.find('\n') == std::string::npos && Clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c[16];
    ssize_t n = read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, size_t(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    why = "Xvfb did not start (is it installed? tools/setup.sh test): " + readFile(launch.err);
    return;
  }
  display.assign(1, ':');
  display.append(number, 0, number.find('\n'));
}

// The exit status is dropped, so callers that need to know of success append "&& echo" and a word,
// and compare the text.
std::string shell(const std::string& command) {
  std::string text;
  FILE* pipe = popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The names are tried in the order of the list, not of the map, and the whole line of the first
// one found is returned.
std::string glLibraryMappedBy(pid_t pid) {
  std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
  for (const char* library : {"libGL", "libEGL", "libGLX", "libLLVM", "_dri.so", "libgallium"}) {
    size_t at = maps.find(library);
    if (at == std::string::npos) continue;
    size_t lineStart = maps.rfind('\n', at);
    size_t lineEnd = maps.find('\n', at);
    return maps.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                       lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart - 1);
  }
  return "";
}

// Sums the threads alive at the moment; one that has ended has no folder left and no longer
// counts.
uint64_t cpuTimeNs(pid_t pid) {
  uint64_t total = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
  // One folder a thread, so each name ends in a slash.
  for (const std::string& task : listing(tasks)) {
    // The first field of schedstat: time spent on the CPU, in nanoseconds.
    total += strtoull(readFile(tasks + task + "schedstat").c_str(), nullptr, 10);
  }
  return total;
}

// `image`, `device` and `mounted` are filled in as each step is reached, so the destructor undoes
// just what was done, even after an early return. The path is put in single quotes for the shell
// and must not contain one itself.
ExfatMount::ExfatMount(const std::string& at) : folder(std::filesystem::absolute(at)) {
  if (geteuid() != 0) {
    why = "needs root to mount a file system";
    return;
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    why = "no /dev/fuse";
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  image = folder + ".exfat-image";
  std::string quotedImage = "'" + image + "'";
  if (shell("truncate -s 32M " + quotedImage + " && mkfs.exfat " + quotedImage +
            " >/dev/null && echo made") != "made") {
    why = "mkfs.exfat did not make an image (is exfatprogs installed?)";
    return;
  }
  device = shell("losetup -f --show " + quotedImage);
  if (device.rfind("/dev/loop", 0) != 0) {
    why = "no free loop device";
    device.clear();
    return;
  }
  if (shell("mount.exfat-fuse -o umask=0 " + device + " '" + folder + "' >/dev/null && echo mounted") !=
      "mounted") {
    why = "mount.exfat-fuse did not mount it (is exfat-fuse installed?)";
    return;
  }
  mounted = true;
}

// Undone in reverse order, since the mount uses the loop device and the device uses the image.
ExfatMount::~ExfatMount() {
  if (mounted && shell("umount '" + folder + "' && echo done") != "done") {
    ADD_FAILURE() << "cannot unmount " << folder;
  }
  if (!device.empty()) shell("losetup -d " + device);
  if (!image.empty()) unlink(image.c_str());
}
