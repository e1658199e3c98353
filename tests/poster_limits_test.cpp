// quendrik-render, the real binary, under what a shell, a batch system or a
// sandbox sets around it: memory and process limits (ulimit -v, -u), where
// it makes the exact poster on the threads it can have or fails with one
// line, status 1 and nothing left; and the umask, which its posters' mode
// follows as every tool's files do.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "poster_support.h"

namespace {

namespace fs = std::filesystem;

struct LimitedPoster {
  const char* name;
  Limit limit;
  uint32_t width, height;
};

constexpr rlim_t KB = 1024;
const ViewBounds VIEW = BOUNDARY;
constexpr uint32_t LIMIT = 600;

// Status 0 and the exact poster alone in the folder, or status 1, one
// line and nothing in the folder; never a signal, never the C++ library's
// last words.
void expectExactOrCleanFailure(const LimitedPoster& c, uid_t user) {
  std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  Outcome run = render({"--size", size, "--view", viewText(VIEW), "--limit", std::to_string(LIMIT),
                        "--colours", "sine", "poster.png"},
                       {c.limit}, user);
  EXPECT_LT(run.status, 128) << "killed by a signal: " << run.err;
  EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
  if (run.status == 0) {
    EXPECT_EQ(run.err, "");
    Surface want = referenceOf(Picture::threeSine, VIEW, LIMIT, c.width, c.height);
    EXPECT_EQ(differenceOf(readPng("poster.png"), want.get()), "");
    EXPECT_EQ(listing(), std::vector<std::string>{"poster.png"});
  } else {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.rfind("quendrik-render: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
  fs::remove("poster.png");
}

// Address spaces around where the program's libraries, the render threads'
// stacks, the compressing thread's and the pieces' memory stop fitting, and
// a few where all fit. A poster of 1100x300 is two pieces of rows, so that
// the compressing of one goes with the drawing of the next.
const LimitedPoster ADDRESS_SPACES[] = {
    {"12000 kB", {RLIMIT_AS, 12000 * KB}, 64, 48},
    {"13000 kB", {RLIMIT_AS, 13000 * KB}, 64, 48},
    {"14000 kB", {RLIMIT_AS, 14000 * KB}, 64, 48},
    {"15000 kB", {RLIMIT_AS, 15000 * KB}, 64, 48},
    {"16000 kB", {RLIMIT_AS, 16000 * KB}, 64, 48},
    {"17000 kB", {RLIMIT_AS, 17000 * KB}, 64, 48},
    {"18000 kB", {RLIMIT_AS, 18000 * KB}, 64, 48},
    {"12000 kB, two pieces", {RLIMIT_AS, 12000 * KB}, 1100, 300},
    {"14000 kB, two pieces", {RLIMIT_AS, 14000 * KB}, 1100, 300},
    {"16000 kB, two pieces", {RLIMIT_AS, 16000 * KB}, 1100, 300},
    {"18000 kB, two pieces", {RLIMIT_AS, 18000 * KB}, 1100, 300},
    {"24000 kB, two pieces", {RLIMIT_AS, 24000 * KB}, 1100, 300},
    {"32000 kB, two pieces", {RLIMIT_AS, 32000 * KB}, 1100, 300},
    {"64000 kB, two pieces", {RLIMIT_AS, 64000 * KB}, 1100, 300},
};

TEST(Posters, UnderAMemoryLimitAreExactOrFailWithOneLineAndNoFile) {
  PosterDir dir;
  for (const LimitedPoster& c : ADDRESS_SPACES) {
    SCOPED_TRACE(std::string("address space ") + c.name);
    expectExactOrCleanFailure(c, 0);
  }
}

// A process limit of 1 leaves no thread but the program's own, 2 one more
// (a render thread, or the compressing thread), 3 both.
const LimitedPoster PROCESS_COUNTS[] = {
    {"1", {RLIMIT_NPROC, 1}, 1100, 300},
    {"2", {RLIMIT_NPROC, 2}, 1100, 300},
    {"3", {RLIMIT_NPROC, 3}, 1100, 300},
};

TEST(Posters, UnderAProcessLimitAreExactOrFailWithOneLineAndNoFile) {
  // The limit counts every process and thread of the user, and root's
  // would count the test's own and whatever else root runs.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run quendrik-render as nobody";
  PosterDir dir;
  ASSERT_EQ(chown(dir.path.c_str(), NOBODY, NOBODY), 0);
  for (const LimitedPoster& c : PROCESS_COUNTS) {
    SCOPED_TRACE(std::string("processes: ") + c.name);
    expectExactOrCleanFailure(c, NOBODY);
  }
}

// 0666 less the umask, as every tool makes its files.
struct MaskCase {
  int umask;
  const char* mode;
};

const MaskCase MASKS[] = {{022, "0644"}, {002, "0664"}, {077, "0600"}};

TEST(Posters, TakeTheModeTheUmaskLeaves) {
  PosterDir dir;
  for (const MaskCase& c : MASKS) {
    char mask[8];
    snprintf(mask, sizeof mask, "%03o", c.umask);
    SCOPED_TRACE(std::string("umask ") + mask);
    Outcome run = render({"--force", "--size", "9x7", "poster.png"}, {}, 0, c.umask);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(modeOf("poster.png"), c.mode);
    fs::remove("poster.png");
  }
}

}  // namespace
