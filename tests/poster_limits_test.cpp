// quendrik-render, the real binary, under what a shell, a batch system or a
// sandbox sets around it: memory and process limits (ulimit -v, -u), and
// any one allocation failing, where it makes the exact poster on the
// threads it can have or fails with one line, status 1 and nothing left;
// and the umask, which its posters' mode follows as every tool's files do.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "poster_support.h"

#ifndef QUENDRIK_ALLOCATION_SHIM
#error "QUENDRIK_ALLOCATION_SHIM must name the allocation shim library"
#endif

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

// Status 0 and the exact poster beside what was there before (`before`),
// or status 1, one line and nothing new; never a signal, never the C++
// library's last words.
void expectExactOrCleanFailure(const Outcome& run, SDL_Surface* want,
                               const std::vector<std::string>& before) {
  EXPECT_LT(run.status, 128) << "killed by a signal: " << run.err;
  EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
  std::vector<std::string> after = before;
  if (run.status == 0) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(differenceOf(readPng("poster.png"), want), "");
    after.push_back("poster.png");
    std::sort(after.begin(), after.end());
  } else {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.rfind("quendrik-render: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
  EXPECT_EQ(listing(), after);
  fs::remove("poster.png");
}

void expectExactOrCleanFailure(const LimitedPoster& c, uid_t user) {
  std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  Outcome run = render({"--size", size, "--view", viewText(VIEW), "--limit", std::to_string(LIMIT),
                        "--colours", "sine", "poster.png"},
                       {.limits = {c.limit}, .user = user});
  Surface want = referenceOf(Picture::threeSine, VIEW, LIMIT, c.width, c.height);
  expectExactOrCleanFailure(run, want.get(), {});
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

// Each allocation from the first PNG file read on made, in turn, the one
// that fails (tests/allocation_failure_shim.cpp), as a memory limit may
// make any of them: the C++ library's, libpng's and zlib's, the C
// library's own. Joining bands and drawing a poster like a band's give the
// exact poster, or end with one line, status 1 and only the bands left.
// Either run makes fewer allocations than are tried; those tried past its
// last fail none.
struct FailingRun {
  const char* name;
  std::vector<std::string> args;
};

const FailingRun FAILING[] = {
    {"joining bands", {"--join", "poster.png", "band1.png", "band2.png"}},
    {"like a band", {"--like", "band1.png", "--size", "40x20", "poster.png"}},
};
constexpr int ALLOCATIONS_TRIED = 200;

TEST(Posters, WhereAnyAllocationFailsAreExactOrFailWithOneLineAndNoFile) {
  PosterDir dir;
  for (const char* band : {"1/2", "2/2"}) {
    std::string name = std::string("band") + band[0] + ".png";
    Outcome run = render({"--size", "40x20", "--view", viewText(VIEW), "--limit",
                          std::to_string(LIMIT), "--colours", "sine", "--band", band, name});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const std::vector<std::string> bands = {"band1.png", "band2.png"};
  Surface want = referenceOf(Picture::threeSine, VIEW, LIMIT, 40, 20);
  for (const FailingRun& c : FAILING) {
    for (int n = 1; n <= ALLOCATIONS_TRIED; ++n) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n) + " failing");
      Outcome run = render(c.args, {.env = {std::string("LD_PRELOAD=") + QUENDRIK_ALLOCATION_SHIM,
                                            "QUENDRIK_FAIL_ALLOCATION=" + std::to_string(n)}});
      expectExactOrCleanFailure(run, want.get(), bands);
      if (HasFailure()) return;
    }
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
    Outcome run = render({"--force", "--size", "9x7", "poster.png"}, {.umask = c.umask});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(modeOf("poster.png"), c.mode);
    fs::remove("poster.png");
  }
}

}  // namespace
