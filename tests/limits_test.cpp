// The real program under the resource limits a shell, a batch system or a
// sandbox may set (ulimit -v, -f, -n, -u): it works, or it ends at once
// with status 2 and a line that says why. A limit never kills it with a
// signal, never passes for a normal quit, and never costs a saved picture.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr rlim_t MB = 1024 * 1024;
const char NO_VIDEO[] = "Couldn't set video mode! Quitting...";
const char NO_SDL[] = "Couldn't initalize SDL!";

enum class Outcome { fails, works, either };

struct LimitCase {
  const char* name;
  Limit limit;
  Outcome outcome;
  // works: all it says on standard output; fails: all it says there, and
  // the end of the last line on standard error ("" where any reason will do).
  std::string out;
  std::string reasonEnd;
  uid_t user = 0;  // run as this user, when not 0
};

std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

class LimitedViewer : public OnDisplay {
 protected:
  void expectWorkingOrClearFailure(const LimitCase& c);
  Surface start{nullptr, SDL_FreeSurface};  // the start picture, made once it is needed
};

TEST_F(LimitedViewer, ResourceLimitsEndInAWorkingViewerOrAClearFailedStart) {
  const LimitCase cases[] = {
      // Too little to load SDL 2 beneath SDL 1.2, which then aborts as the
      // viewer is loaded, before its main.
      {"address space 12 MB", {RLIMIT_AS, 12 * MB}, Outcome::fails, NO_SDL, ""},
      {"address space 14 MB", {RLIMIT_AS, 14 * MB}, Outcome::fails, NO_SDL, ""},
      {"address space 16 MB", {RLIMIT_AS, 16 * MB}, Outcome::fails, NO_SDL, ""},
      {"address space 18 MB", {RLIMIT_AS, 18 * MB}, Outcome::fails, NO_SDL, ""},
      {"address space 30 MB", {RLIMIT_AS, 30 * MB}, Outcome::fails, NO_VIDEO, ""},
      {"address space 40 MB", {RLIMIT_AS, 40 * MB}, Outcome::either, "", ""},
      {"address space 48 MB", {RLIMIT_AS, 48 * MB}, Outcome::either, "", ""},
      {"address space 64 MB", {RLIMIT_AS, 64 * MB}, Outcome::either, "", ""},
      {"address space 128 MB", {RLIMIT_AS, 128 * MB}, Outcome::either, "", ""},
      {"address space 256 MB", {RLIMIT_AS, 256 * MB}, Outcome::either, "", ""},
      {"address space 512 MB", {RLIMIT_AS, 512 * MB}, Outcome::either, "", ""},
      {"address space 1 GB", {RLIMIT_AS, 1024 * MB}, Outcome::works, PALETTE_LOADED, ""},
      {"file size 1000 kB", {RLIMIT_FSIZE, 1000 * 1024}, Outcome::works,
       std::string(PALETTE_LOADED) + "Couldn't save \"Save.bmp\": File too large\n" +
           "Couldn't save \"Fractal number 0.bmp\": File too large\n",
       ""},
      {"4 file descriptors", {RLIMIT_NOFILE, 4}, Outcome::fails, NO_VIDEO,
       "too few file descriptors to connect to DISPLAY " + display + " (the limit is 4)"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectWorkingOrClearFailure(c);
    if (HasFatalFailure()) return;
  }
}

// RLIMIT_NPROC counts every process and thread of the user, so it is tried
// on a user of few processes: with 1 the viewer has no thread but its
// own, with 2 and 3 a render thread or two, where a machine has the cores.
TEST_F(LimitedViewer, AProcessLimitOnAnOrdinaryUserEndsInAWorkingViewerOrAClearFailedStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the viewer as nobody";
  // nobody's folder, where it saves its pictures.
  ASSERT_EQ(chown(runDir.c_str(), NOBODY, NOBODY), 0);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(runDir)) {
    ASSERT_EQ(chown(entry.path().c_str(), NOBODY, NOBODY), 0) << entry.path();
  }
  const LimitCase cases[] = {
      {"1 process", {RLIMIT_NPROC, 1}, Outcome::either, "", "", NOBODY},
      {"2 processes", {RLIMIT_NPROC, 2}, Outcome::either, "", "", NOBODY},
      {"3 processes", {RLIMIT_NPROC, 3}, Outcome::either, "", "", NOBODY},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectWorkingOrClearFailure(c);
    if (HasFatalFailure()) return;
  }
}

void LimitedViewer::expectWorkingOrClearFailure(const LimitCase& c) {
  for (const std::string& name : listing(runDir)) {
    if (name != "Color Maps/") fs::remove_all(runFile(name));
  }
  launchProgram(Output::file, {}, {c.limit}, c.user);
  ASSERT_GT(program.pid, 0);
  // A window, or the end of the program, whichever comes first.
  int status = -1;
  window.clear();
  waitUntil(
      [&] {
        int raw = 0;
        if (waitpid(program.pid, &raw, WNOHANG) == program.pid) {
          status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          program.pid = -1;
          return true;
        }
        window = findWindow(0);
        return !window.empty();
      },
      20000);
  std::string out = said();
  std::string reason = lastLine(saidOnErrors());
  bool worked = !window.empty();
  if (c.outcome != Outcome::either) {
    ASSERT_EQ(worked, c.outcome == Outcome::works)
        << "status " << status << ", said: " << out << saidOnErrors();
  }
  if (!worked) {
    EXPECT_EQ(status, 2) << out << saidOnErrors();
    EXPECT_FALSE(fileExists(runFile(START_PICTURE)));
    if (c.outcome == Outcome::fails) {
      EXPECT_EQ(out, c.out);
    }
    // The failure's own line, with its reason there or on standard error.
    std::string line = lastLine(out);
    EXPECT_TRUE(line.starts_with("Couldn't ")) << out;
    if (line == NO_VIDEO || line == NO_SDL) {
      EXPECT_NE(reason, "") << "no reason given";
      EXPECT_TRUE(reason.ends_with(c.reasonEnd)) << reason;
    } else {
      EXPECT_GT(line.size(), line.find(": ") + 2) << "no reason given: " << out;
    }
    return;
  }
  ASSERT_TRUE(waitForTitle(TITLE)) << title();
  if (c.limit.resource == RLIMIT_FSIZE) {
    xdo("windowfocus " + window);
    drag(100, 100, 500, 400);
    std::string tooLarge = snapshotName(0) + "\": File too large\n";
    EXPECT_TRUE(waitUntil([&] { return said().ends_with(tooLarge); }, 20000)) << said();
    EXPECT_FALSE(fileExists(runFile(snapshotName(0))));
  } else if (c.outcome == Outcome::works || fileExists(runFile(START_PICTURE))) {
    if (start == nullptr) start = referencePicture(Picture::smooth, START, START_UP_LIMIT);
    EXPECT_EQ(differenceFromFile(runFile(START_PICTURE), start.get()), "");
  } else {
    // Short of memory for the save itself, it says so and goes on.
    EXPECT_NE(said().find("Couldn't save \"Save.bmp\": "), std::string::npos) << said();
  }
  xdo("windowfocus " + window);
  xdo("key Escape");
  EXPECT_EQ(programStatus(10000), 1);
  if (c.outcome == Outcome::works) {
    EXPECT_EQ(said(), c.out);
  }
  EXPECT_EQ(temporaryFiles(runDir), std::vector<std::string>{});
}

}  // namespace
