// quendrik-render, the real binary, judged by its files: posters equal to
// the plain loops at awkward sizes, the viewer's own pictures from its own
// saved views (under a virtual X display), bands run as parallel jobs that
// join into the whole, and every refusal and interruption leaving nothing.
// PNG files are read back with libpng (poster_support.h).
#include <signal.h>
#include <sys/xattr.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "poster_support.h"
#include "view/record.h"

namespace {

namespace fs = std::filesystem;

struct PosterCase {
  uint32_t width, height;
  Picture picture;
  ViewBounds bounds;
  uint32_t limit;
};

// The kernel's vectors hold 2 to 8 doubles and it takes pixels 64 at a
// time: widths just around those, a strip, tiny and odd sizes.
const PosterCase POSTERS[] = {
    {7, 3, Picture::smooth, START, 500},        {7, 3, Picture::threeSine, START, 500},
    {7, 3, Picture::cubic, START, 500},         {801, 601, Picture::smooth, START, 300},
    {801, 601, Picture::threeSine, BOUNDARY, 1000}, {801, 601, Picture::cubic, START, 300},
    {1024, 17, Picture::smooth, BOUNDARY, 2000}, {1024, 17, Picture::threeSine, START, 500},
    {1024, 17, Picture::cubic, BOUNDARY, 800},  {2, 2, Picture::smooth, START, 100},
    {3, 5, Picture::threeSine, HALF_TURN, 100}, {7, 9, Picture::smooth, BOUNDARY, 3000},
    {8, 9, Picture::threeSine, BOUNDARY, 3000}, {9, 9, Picture::cubic, BOUNDARY, 3000},
    {15, 11, Picture::smooth, HALF_TURN, 500},  {16, 11, Picture::threeSine, START, 500},
    {17, 11, Picture::cubic, HALF_TURN, 500},   {63, 13, Picture::smooth, BOUNDARY, 1500},
    {64, 13, Picture::threeSine, BOUNDARY, 1500}, {65, 13, Picture::cubic, START, 500},
    {127, 7, Picture::smooth, HALF_TURN, 500},  {129, 7, Picture::threeSine, BOUNDARY, 1500},
};

TEST(Posters, EqualThePlainLoopsAtAwkwardSizesForBothIterationsAndAllColours) {
  PosterDir dir;
  for (const PosterCase& c : POSTERS) {
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size + " " + viewText(c.bounds) + " limit " + std::to_string(c.limit) +
                 " picture " + std::to_string(int(c.picture)));
    std::vector<std::string> args = {"--force", "--size", size, "--view", viewText(c.bounds),
                                     "--limit", std::to_string(c.limit)};
    for (const std::string& o : pictureOptions(c.picture)) args.push_back(o);
    args.push_back("poster.png");
    Outcome run = render(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "nothing on stderr when it is not a terminal";
    Surface want = referenceOf(c.picture, c.bounds, c.limit, c.width, c.height);
    EXPECT_EQ(differenceOf(readPng("poster.png"), want.get()), "");
  }
}

struct SampledCase {
  uint32_t width, height;
  Picture picture;
  ViewBounds bounds;
  uint32_t limit;
  uint32_t samples;
};

// Awkward sizes; a poster so wide that one row of pixels takes its samples
// in several passes, which need not end where a row of pixels does.
const SampledCase SAMPLED[] = {
    {7, 3, Picture::smooth, START, 500, 3},         {17, 11, Picture::threeSine, BOUNDARY, 1500, 3},
    {65, 13, Picture::cubic, HALF_TURN, 500, 3},    {5, 4, Picture::smooth, BOUNDARY, 800, 16},
    {9, 7, Picture::threeSine, START, 300, 2},      {40000, 2, Picture::smooth, BOUNDARY, 200, 3},
    {2000, 2, Picture::threeSine, BOUNDARY, 300, 16},
};

TEST(Posters, SamplesAreTheAveragedPixelsOfTheExactPosterNTimesAsLarge) {
  PosterDir dir;
  for (const SampledCase& c : SAMPLED) {
    std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size + " " + viewText(c.bounds) + " limit " + std::to_string(c.limit) +
                 " picture " + std::to_string(int(c.picture)) + " samples " +
                 std::to_string(c.samples));
    std::vector<std::string> args = {"--force", "--size", size, "--view", viewText(c.bounds),
                                     "--limit", std::to_string(c.limit), "--samples",
                                     std::to_string(c.samples)};
    for (const std::string& o : pictureOptions(c.picture)) args.push_back(o);
    args.push_back("poster.png");
    Outcome run = render(args);
    ASSERT_EQ(run.status, 0) << run.err;
    Png got = readPng("poster.png");
    EXPECT_EQ(got.texts["quendrik.samples"], std::to_string(c.samples));
    std::vector<uint32_t> want =
        averagedReference(c.picture, c.bounds, c.limit, c.width, c.height, c.samples);
    EXPECT_EQ(differenceOf(got, want, c.width, c.height), "");
  }
}

// Bands of an anti-aliased poster are bands of it, and join into it; the
// samples travel with the view, so --like of a band's poster draws the
// same poster again.
TEST(Posters, SampledBandsJoinIntoTheSampledPosterAndLikeKeepsTheSamples) {
  PosterDir dir;
  const uint32_t width = 31, height = 10, bands = 3;
  const std::string view = viewText(BOUNDARY);
  std::vector<std::string> join = {"--join", "joined.png"};
  for (uint32_t k = 1; k <= bands; ++k) {
    std::string name = "band" + std::to_string(k) + ".png";
    Outcome run = render({"--view", view, "--limit", "1500", "--colours", "sine", "--size", "31x10",
                          "--samples", "3", "--band", std::to_string(k) + "/3", name});
    ASSERT_EQ(run.status, 0) << run.err;
    join.push_back(name);
  }
  Outcome joined = render(join);
  ASSERT_EQ(joined.status, 0) << joined.err;
  Png whole = readPng("joined.png");
  EXPECT_EQ(whole.texts["quendrik.samples"], "3");
  std::vector<uint32_t> want = averagedReference(Picture::threeSine, BOUNDARY, 1500, width, height, 3);
  EXPECT_EQ(differenceOf(whole, want, width, height), "");
  Outcome again = render({"--like", "joined.png", "--size", "31x10", "again.png"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(differenceOf(readPng("again.png"), want, width, height), "");
}

// The view it was drawn from goes with a poster, as text chunks that read
// back to the same numbers, so --like of a poster at its size is itself.
TEST(Posters, CarryTheirViewAndLikeGivesItBack) {
  PosterDir dir;
  const ViewBounds b{-0.74801234567891234, -0.742, 0.0990000000000001, 0.1035};
  ASSERT_EQ(render({"--view", viewText(b), "--limit", "777", "--colours", "sine", "--size",
                    "40x30", "first.png"}).status, 0);
  Png first = readPng("first.png");
  ASSERT_EQ(first.why, "");
  EXPECT_EQ(first.texts["quendrik.view"], viewText(b));
  EXPECT_EQ(first.texts["quendrik.limit"], "777");
  EXPECT_EQ(first.texts["quendrik.iteration"], "quadratic");
  EXPECT_EQ(first.texts["quendrik.colours"], "sine");
  EXPECT_NE(first.texts["Comment"].find("limit 777"), std::string::npos);
  ASSERT_EQ(render({"--like", "first.png", "--size", "40x30", "again.png"}).status, 0);
  Surface want = referenceOf(Picture::threeSine, b, 777, 40, 30);
  EXPECT_EQ(differenceOf(readPng("again.png"), want.get()), "");
  // Options after --like override it; those before it do not.
  ASSERT_EQ(render({"--limit", "5", "--like", "first.png", "--cubic", "--size", "41x31",
                    "cubic.png"}).status, 0);
  Surface cubic = referenceOf(Picture::cubic, b, 777, 41, 31);
  EXPECT_EQ(differenceOf(readPng("cubic.png"), cubic.get()), "");
}

// A poster carries its size and samples beside its view, so --like of it
// draws that very poster, and --like of one of its bands the whole poster
// (a band carries the whole's size); options after --like override, those
// before it are overridden.
struct LikeCase {
  std::vector<std::string> args;
  uint32_t width, height, samples;
};

const LikeCase LIKES[] = {
    {{"--like", "first.png"}, 37, 23, 2},
    {{"--like", "band.png"}, 37, 23, 2},
    {{"--like", "first.png", "--size", "40x30"}, 40, 30, 2},
    {{"--size", "40x30", "--like", "first.png"}, 37, 23, 2},
    {{"--like", "first.png", "--samples", "1", "--size", "9x5"}, 9, 5, 1},
};

TEST(Posters, LikeOfAPosterIsThatPosterAgainItsSizeAndSamplesIncluded) {
  PosterDir dir;
  const std::vector<std::string> poster = {"--view", viewText(BOUNDARY), "--limit", "1500",
                                           "--colours", "sine", "--size", "37x23", "--samples",
                                           "2"};
  std::vector<std::string> first = poster, band = poster;
  first.push_back("first.png");
  band.insert(band.end(), {"--band", "2/3", "band.png"});
  ASSERT_EQ(render(first).status, 0);
  ASSERT_EQ(render(band).status, 0);
  for (const LikeCase& c : LIKES) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--force", "again.png"});
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    Outcome run = render(args);
    ASSERT_EQ(run.status, 0) << run.err;
    Png again = readPng("again.png");
    std::vector<uint32_t> want =
        averagedReference(Picture::threeSine, BOUNDARY, 1500, c.width, c.height, c.samples);
    EXPECT_EQ(differenceOf(again, want, c.width, c.height), "");
    EXPECT_EQ(again.texts["quendrik.size"], std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(again.texts.count("quendrik.samples"), c.samples > 1 ? 1u : 0u);
  }
}

// A size text that --size would refuse is refused by --like too, naming
// the text, as a file that is not what it must be (status 1); the file is
// read as it is, never mended.
TEST(Posters, LikeRefusesAPosterWhoseSizeTextIsNoSize) {
  const char* const SIZES[] = {"0x5",   "37x",        "37x23x2", "1x23", "1000001x2",
                               " 37x23", "37X23",     "",        "-8x6", "99999999999x2"};
  PosterDir dir;
  for (const char* size : SIZES) {
    SCOPED_TRACE(std::string("quendrik.size '") + size + "'");
    ASSERT_TRUE(writePng("bad.png", 37, 23,
                         {{"quendrik.view", viewText(BOUNDARY)}, {"quendrik.limit", "1500"},
                          {"quendrik.iteration", "quadratic"}, {"quendrik.colours", "sine"},
                          {"quendrik.size", size}}));
    Outcome run = render({"--like", "bad.png", "p.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_NE(run.err.find("--like bad.png"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("quendrik.size"), std::string::npos) << run.err;
    EXPECT_EQ(listing(), std::vector<std::string>{"bad.png"});
  }
}

TEST(Posters, AtTheWindowsSizeAndStartUpLimitInGreyAreTheViewersStartPicture) {
  Surface start(nullptr, SDL_FreeSurface);
  runInProcess([&] { start = copyOf(gView->image); });
  ASSERT_NE(start, nullptr);
  PosterDir dir;
  Outcome run = render({"--size", "800x600", "--limit", std::to_string(START_UP_LIMIT), "--colours",
                    "grey", "start.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(differenceOf(readPng("start.png"), start.get()), "");
}

// The bands as GNU parallel runs them, each its own job, joined by --join:
// the whole poster, pixel for pixel; band K of N holds the rows from
// floor((K-1)H/N), top first.
TEST(Posters, BandsRunAsParallelJobsJoinIntoTheWholePoster) {
  PosterDir dir;
  const uint32_t width = 97, height = 61, bands = 7;
  const std::string view = viewText(BOUNDARY);
  ASSERT_EQ(render({"--view", view, "--limit", "2000", "--size", "97x61", "whole.png"}).status, 0);
  std::string command = "parallel --halt now,fail=1 " + renderProgram() +
                        " --quiet --view=" + view + " --limit 2000 --size 97x61 --band {}/7"
                        " band{}.png ::: 1 2 3 4 5 6 7 && echo done";
  ASSERT_EQ(shell(command), "done") << "GNU parallel (tools/setup.sh test installs it)";
  Png whole = readPng("whole.png");
  ASSERT_EQ(whole.why, "");
  std::vector<std::string> args = {"--join", "joined.png"};
  for (uint32_t k = 1; k <= bands; ++k) {
    std::string name = "band" + std::to_string(k) + ".png";
    args.push_back(name);
    Png band = readPng(name);
    ASSERT_EQ(band.why, "") << name;
    uint32_t first = (k - 1) * height / bands, end = k * height / bands;
    ASSERT_EQ(band.height, end - first) << name;
    EXPECT_EQ(band.texts["quendrik.band"], std::to_string(k) + "/7");
    EXPECT_EQ(firstDifference(band.pixels.data(), &whole.pixels[size_t(first) * width], width,
                              band.height), "") << name;
  }
  Outcome run = render(args);
  ASSERT_EQ(run.status, 0) << run.err;
  Png joined = readPng("joined.png");
  ASSERT_EQ(joined.why, "");
  ASSERT_EQ(joined.height, height);
  EXPECT_EQ(firstDifference(joined.pixels.data(), whole.pixels.data(), width, height), "");
  EXPECT_EQ(joined.texts["quendrik.view"], view);
  Surface want = referenceOf(Picture::smooth, BOUNDARY, 2000, width, height);
  EXPECT_EQ(differenceOf(joined, want.get()), "");
  // Bands out of order, or of another poster, are refused before a byte.
  Outcome swapped = render({"--join", "bad.png", "band2.png", "band1.png", "band3.png", "band4.png",
                        "band5.png", "band6.png", "band7.png"});
  EXPECT_EQ(swapped.status, 1);
  EXPECT_NE(swapped.err.find("band2.png"), std::string::npos) << swapped.err;
  EXPECT_FALSE(fileExists("bad.png"));
}

// What a refusal leaves: one line naming the argument and why, status 2,
// and not a file in the folder.
struct BadArguments {
  std::vector<std::string> args;
  std::string named;  // what the line must name
};

const BadArguments REFUSED[] = {
    {{"--size", "0x5", "p.png"}, "--size 0x5"},
    {{"--size", "1x600", "p.png"}, "--size 1x600"},
    {{"--size", "800x", "p.png"}, "--size 800x"},
    {{"--size", "800x600x3", "p.png"}, "--size 800x600x3"},
    {{"--size", "1000001x2", "p.png"}, "--size 1000001x2"},
    {{"--size", "99999999999x2", "p.png"}, "--size 99999999999x2"},
    {{"--size=-8x6", "p.png"}, "--size -8x6"},
    {{"--limit", "0", "p.png"}, "--limit 0"},
    {{"--limit", "-1", "p.png"}, "--limit -1"},
    {{"--limit", "4294967296", "p.png"}, "--limit 4294967296"},
    {{"--limit", "12abc", "p.png"}, "--limit 12abc"},
    {{"--limit", "", "p.png"}, "--limit : "},
    {{"--view", "1,2,3", "p.png"}, "--view 1,2,3"},
    {{"--view", "1,2,3,4,5", "p.png"}, "--view 1,2,3,4,5"},
    {{"--view", "nan,1,-1,1", "p.png"}, "--view nan,1,-1,1"},
    {{"--view", "-2,inf,-1,1", "p.png"}, "--view -2,inf,-1,1"},
    {{"--view", "-2,1e999,-1,1", "p.png"}, "--view -2,1e999,-1,1"},
    {{"--view", " -2,1,-1,1", "p.png"}, "--view  -2,1,-1,1"},
    {{"--view", "-1.7e308,1.7e308,-1,1", "p.png"}, "--view"},
    {{"--samples", "0", "p.png"}, "--samples 0"},
    {{"--samples", "17", "p.png"}, "--samples 17"},
    {{"--samples", "three", "p.png"}, "--samples three"},
    {{"--samples", "4x4", "p.png"}, "--samples 4x4"},
    {{"--colours", "red", "p.png"}, "--colours red"},
    {{"--colours", "cubic", "p.png"}, "--colours cubic"},
    {{"--band", "0/3", "p.png"}, "--band 0/3"},
    {{"--band", "4/3", "p.png"}, "--band 4/3"},
    {{"--band", "1/0", "p.png"}, "--band 1/0"},
    {{"--band", "2", "p.png"}, "--band 2"},
    {{"--band", "1/601", "p.png"}, "--band 1/601"},
    {{"--bogus", "p.png"}, "--bogus"},
    {{"-x", "p.png"}, "-x"},
    {{"--size"}, "--size"},
    {{"--limit", "9"}, "FILE.png"},
    {{"a.png", "b.png"}, "b.png"},
    {{""}, "FILE.png"},
    {{"--join", "--size", "8x8", "j.png", "a.png"}, "--size"},
    {{"--join", "--limit", "9", "--quiet", "--force", "j.png", "a.png"}, "--limit"},
    {{"--join", "j.png"}, "--join"},
};

TEST(Posters, EveryBadArgumentIsRefusedWithOneLineStatusTwoAndNoFile) {
  PosterDir dir;
  writeFile("plain.txt", "not a picture\n");
  for (const BadArguments& c : REFUSED) {
    std::string line;
    for (const std::string& a : c.args) line += "'" + a + "' ";
    SCOPED_TRACE(line);
    Outcome run = render(c.args);
    EXPECT_EQ(run.status, 2);
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(run.err.rfind("quendrik-render: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(listing(), std::vector<std::string>{"plain.txt"});
  }
}

// --help and --version whose text cannot be written (a full disk, a closed
// standard output) fail as GNU programs do: status 1 and one line saying
// why, not a silent success.
TEST(Posters, HelpAndVersionThatCannotBeWrittenFailWithOneLine) {
  const struct Case {
    const char* option;
    Output output;
    const char* out;
    int error;
  } cases[] = {
      {"--help", Output::file, "/dev/full", ENOSPC},
      {"--version", Output::file, "/dev/full", ENOSPC},
      {"--help", Output::closed, "", EBADF},
      {"--version", Output::closed, "", EBADF},
  };
  PosterDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " > " + (c.output == Output::closed ? "&-" : c.out));
    Launch launch;
    launch.argv = {renderProgram(), c.option};
    launch.env = environmentWith({});
    launch.output = c.output;
    launch.out = c.out;
    launch.err = "../render.err";
    Child child(spawn(launch));
    EXPECT_EQ(child.wait(20000), 1);
    EXPECT_EQ(readFile("../render.err"),
              std::string("quendrik-render: write error: ") + strerror(c.error) + "\n");
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
  // Written, they succeed and say nothing on stderr.
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    Launch launch;
    launch.argv = {renderProgram(), option};
    launch.env = environmentWith({});
    launch.out = "../render.out";
    launch.err = "../render.err";
    Child child(spawn(launch));
    EXPECT_EQ(child.wait(20000), 0);
    EXPECT_EQ(readFile("../render.out").rfind(option[2] == 'h' ? "Usage: " : "quendrik-render ", 0),
              0u);
    EXPECT_EQ(readFile("../render.err"), "");
  }
}

TEST(Posters, AnExistingFileStaysAsItWasWithoutForceAndIsReplacedWithIt) {
  PosterDir dir;
  writeFile("poster.png", "keep me");
  Outcome kept = render({"--size", "8x6", "poster.png"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("poster.png"), std::string::npos) << kept.err;
  EXPECT_NE(kept.err.find("--force"), std::string::npos) << kept.err;
  EXPECT_EQ(readFile("poster.png"), "keep me");
  Outcome replaced = render({"--force", "--size", "8x6", "poster.png"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  Surface want = referenceOf(Picture::smooth, START, FIRST_LIMIT, 8, 6);
  EXPECT_EQ(differenceOf(readPng("poster.png"), want.get()), "");
  EXPECT_EQ(listing(), std::vector<std::string>{"poster.png"});
}

// A drive formatted for other systems (exFAT through FUSE) has neither
// rename without replace nor hard links: posters are put in place there
// all the same, and an existing file still stays without --force.
TEST(Posters, OnExfatArePutInPlaceAndNeverOverAFile) {
  PosterDir dir;
  ExfatMount exfat("drive");
  if (!exfat.mounted) GTEST_SKIP() << exfat.why;
  Outcome run = render({"--size", "9x7", "drive/poster.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  Surface want = referenceOf(Picture::smooth, START, FIRST_LIMIT, 9, 7);
  EXPECT_EQ(differenceOf(readPng("drive/poster.png"), want.get()), "");
  writeFile("drive/kept.png", "keep me");
  Outcome kept = render({"--size", "9x7", "drive/kept.png"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(readFile("drive/kept.png"), "keep me");
  EXPECT_EQ(listing("drive"), (std::vector<std::string>{"kept.png", "poster.png"}));
}

// A signal mid-render, or a write past the file-size limit, ends the
// render with one line and leaves not a file behind.
TEST(Posters, ASignalMidRenderLeavesNothing) {
  const int SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
  for (int s : SIGNALS) {
    SCOPED_TRACE(strsignal(s));
    PosterDir dir;
    Launch launch;
    launch.argv = {renderProgram(), "--view", viewText(BOUNDARY), "--limit", "10000", "--size",
                   "20000x20000", "big.png"};
    launch.env = environmentWith({});
    launch.err = "../render.err";
    Child child(spawn(launch));
    ASSERT_TRUE(waitUntil([] { return !temporaryFiles().empty(); }, 20000));
    pauseMs(300);  // well inside the render
    kill(child.pid, s);
    EXPECT_EQ(child.wait(20000), 128 + s);
    std::string err = readFile("../render.err");
    EXPECT_EQ(err, std::string("quendrik-render: ") +
                       (s == SIGINT ? "interrupted" : "terminated") + "; no poster written\n");
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

TEST(Posters, AWritePastTheFileSizeLimitLeavesNothing) {
  PosterDir dir;
  Outcome run = render({"--size", "1000x1000", "--colours", "sine", "big.png"},
                   {.limits = {{RLIMIT_FSIZE, 20000}}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quendrik-render: big.png: " + std::string(strerror(EFBIG)) + "\n");
  EXPECT_EQ(listing(), std::vector<std::string>{});
}

// The viewer's saved pictures carry their view; the real viewer saves them
// here, under Xvfb, and --like makes them again.
TEST_F(OnDisplay, LikeASavedPictureOfTheViewerGivesItsPixelsBack) {
  startProgram();
  ASSERT_FALSE(HasFatalFailure());
  if (setxattr(runFile("probe").c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP) {
    GTEST_SKIP() << "the test folder's file system has no extended attributes";
  }
  xdo("key 2");  // limit 250
  ASSERT_TRUE(waitForTitle(TITLE_RENDERED));
  drag(600, 200, 250, 450);  // leftwards: a half-turned rectangle
  std::string snapshot = runFile(snapshotName(0));
  ASSERT_TRUE(waitUntil([&] { return fs::exists(snapshot); }, 20000)) << snapshot;
  xdo("key Escape");
  EXPECT_EQ(programStatus(10000), 1);

  char comment[512] = "";
  ssize_t n = getxattr(snapshot.c_str(), "user.xdg.comment", comment, sizeof comment - 1);
  ASSERT_GT(n, 0) << strerror(errno);
  EXPECT_NE(std::string(comment).find("limit 250, quadratic, sine colours"), std::string::npos)
      << comment;
  const std::string pictures[] = {snapshot, runFile(START_PICTURE)};
  for (const std::string& picture : pictures) {
    SCOPED_TRACE(picture);
    std::string poster = root->path() + "/poster.png";
    fs::remove(poster);
    Launch launch;
    launch.argv = {renderProgram(), "--like", picture, poster};
    launch.env = environmentWith({});
    Child child(spawn(launch));
    ASSERT_EQ(child.wait(60000), 0);
    Png got = readPng(poster);
    ASSERT_EQ(got.why, "");
    Surface asSurface = newImage(got.width, got.height);
    for (uint32_t y = 0; y < got.height; ++y) {
      for (uint32_t x = 0; x < got.width; ++x) {
        putPixel(asSurface.get(), x, y, got.pixels[size_t(y) * got.width + x]);
      }
    }
    EXPECT_EQ(differenceFromFile(picture, asSurface.get()), "");
  }
}

}  // namespace
