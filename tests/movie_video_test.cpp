// quendrik-render's movie files, the real binary, read back through
// FFmpeg (movie_support.h): a lossless .mkv's every frame is the plain
// loops' poster of its listed view, frames rendered in ranges and joined
// make the same movie as one run, an .mp4 is H.264 of the movie's frames,
// size and length, and a write that fails leaves nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "movie_support.h"
#include "poster_support.h"
#include "view/record.h"

namespace {

// A 64x48 movie of 12 frames: a zoom, a pan and a half turn (the last
// keyframe's x runs right to left, as a leftward drag gives).
const std::vector<std::string> MOVIE = {
    "--movie", "--view", "-2,1,-1,1", "--view", "-1.5,1.5,-0.5,1.5", "--view", "0.1,-0.2,0,0.2",
    "--limit", "300", "--colours", "sine", "--seconds", "1", "--fps", "12", "--size", "64x48"};
constexpr uint32_t WIDTH = 64, HEIGHT = 48, FRAMES = 12, FPS = 12;

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The frames' views as --list-frames prints them.
std::vector<ViewRecord> listedViews() {
  Launch launch;
  launch.argv = with({renderProgram()}, with(MOVIE, {"--list-frames"}));
  launch.env = environmentWith({});
  launch.out = "../list.out";
  Child child(spawn(launch));
  EXPECT_EQ(child.wait(60000), 0);
  std::string out = readFile("../list.out");
  std::vector<ViewRecord> views;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    ViewRecord v{START, 0, Iteration::quadratic, Colouring::threeSine};
    unsigned k = 0;
    char bounds[200] = "";
    if (sscanf(out.substr(at, end - at).c_str(), "%u %199s %u", &k, bounds, &v.limit) != 3 ||
        !parseBounds(bounds, v.bounds)) {
      ADD_FAILURE() << "a line that does not read: " << out.substr(at, end - at);
      break;
    }
    views.push_back(v);
    at = end + 1;
  }
  return views;
}

// The plain loops' poster of `v` as the movie's frames are decoded:
// 0x00RRGGBB, whatever the surface's own packing.
std::vector<uint32_t> referencePixels(const ViewRecord& v) {
  Surface want = referenceOf(Picture::threeSine, v.bounds, v.limit, WIDTH, HEIGHT);
  std::vector<uint32_t> pixels(size_t(WIDTH) * HEIGHT);
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    for (uint32_t x = 0; x < WIDTH; ++x) {
      uint8_t r = 0, g = 0, b = 0;
      SDL_GetRGB(pixelAt(want.get(), x, y), want->format, &r, &g, &b);
      pixels[size_t(y) * WIDTH + x] = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
  }
  return pixels;
}

TEST(MovieFiles, AnMkvDecodesFrameByFrameToThePostersOfTheListedViews) {
  PosterDir dir;
  std::vector<ViewRecord> views = listedViews();
  ASSERT_EQ(views.size(), FRAMES);
  Outcome made = render(with(MOVIE, {"movie.mkv"}));
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(listing(), std::vector<std::string>{"movie.mkv"});
  MovieFile movie = readMovie("movie.mkv", true);
  ASSERT_EQ(movie.why, "");
  EXPECT_EQ(movie.codec, "ffv1");
  EXPECT_EQ(movie.width, WIDTH);
  EXPECT_EQ(movie.height, HEIGHT);
  EXPECT_EQ(movie.frameRateNum, int64_t(FPS) * movie.frameRateDen);
  EXPECT_NE(movie.tags["quendrik.movie"].find("size 64x48 samples 1 fps 12 frames 12"),
            std::string::npos)
      << movie.tags["quendrik.movie"];
  ASSERT_EQ(movie.pixels.size(), FRAMES);
  for (uint32_t k = 0; k < FRAMES; ++k) {
    std::vector<uint32_t> want = referencePixels(views[k]);
    EXPECT_EQ(firstDifference(movie.pixels[k].data(), want.data(), WIDTH, HEIGHT), "")
        << "frame " << k + 1;
  }
}

// Ranges of PNG frames, rendered apart and joined, are the movie that one
// run makes, frame for frame, its record among its tags.
TEST(MovieFiles, FramesRenderedInRangesAndJoinedAreTheMovieOfOneRun) {
  PosterDir dir;
  ASSERT_EQ(render(with(MOVIE, {"whole.mkv"})).status, 0);
  for (const char* range : {"1-5", "6-6", "7-12"}) {
    Outcome part = render(with(MOVIE, {"--frames", range, "frame%02d.png"}));
    ASSERT_EQ(part.status, 0) << range << ": " << part.err;
  }
  std::vector<std::string> join = {"--join", "joined.mkv"};
  for (uint32_t k = 1; k <= FRAMES; ++k) {
    char name[32];
    snprintf(name, sizeof name, "frame%02u.png", k);
    join.push_back(name);
  }
  Outcome joined = render(join);
  ASSERT_EQ(joined.status, 0) << joined.err;
  MovieFile whole = readMovie("whole.mkv", true), parts = readMovie("joined.mkv", true);
  ASSERT_EQ(whole.why, "");
  ASSERT_EQ(parts.why, "");
  EXPECT_EQ(parts.tags["quendrik.movie"], whole.tags["quendrik.movie"]);
  EXPECT_EQ(parts.frameRateNum * whole.frameRateDen, whole.frameRateNum * parts.frameRateDen);
  ASSERT_EQ(whole.pixels.size(), FRAMES);
  ASSERT_EQ(parts.pixels.size(), FRAMES);
  for (uint32_t k = 0; k < FRAMES; ++k) {
    EXPECT_EQ(firstDifference(parts.pixels[k].data(), whole.pixels[k].data(), WIDTH, HEIGHT), "")
        << "frame " << k + 1;
  }
}

// An .mp4, rendered or joined: H.264 of the movie's size, its frames, its
// length at its rate, its index first.
TEST(MovieFiles, LossyMoviesAreOfTheMoviesSizeFramesAndLength) {
  PosterDir dir;
  ASSERT_EQ(render(with(MOVIE, {"f%d.png"})).status, 0);
  for (const char* ending : {".mp4", ".webm"}) {
    SCOPED_TRACE(ending);
    bool mp4 = std::string(ending) == ".mp4";
    const std::string made = std::string("movie") + ending, joined = std::string("joined") + ending;
    ASSERT_EQ(render(with(MOVIE, {made})).status, 0);
    std::vector<std::string> join = {"--join", joined};
    for (uint32_t k = 1; k <= FRAMES; ++k) join.push_back("f" + std::to_string(k) + ".png");
    ASSERT_EQ(render(join).status, 0);
    for (const std::string& name : {made, joined}) {
      SCOPED_TRACE(name);
      MovieFile movie = readMovie(name, false);
      ASSERT_EQ(movie.why, "");
      EXPECT_EQ(movie.codec, mp4 ? "h264" : "vp9");
      EXPECT_EQ(movie.pixelFormat, "yuv420p");
      EXPECT_EQ(movie.width, WIDTH);
      EXPECT_EQ(movie.height, HEIGHT);
      EXPECT_EQ(movie.frames, FRAMES);
      EXPECT_EQ(movie.frameRateNum, int64_t(FPS) * movie.frameRateDen);
      if (mp4) {
        // FRAMES / FPS seconds: one.
        EXPECT_EQ(movie.durationTicks * movie.timeBaseNum, movie.timeBaseDen);
        EXPECT_EQ(indexAndMediaOrder(name), "moov mdat");
      }
      EXPECT_NE(movie.tags["quendrik.movie"].find("fps 12 frames 12"), std::string::npos);
    }
  }
}

// A write past the file-size limit fails with its errno in one line, and
// leaves no movie and no temporary file.
TEST(MovieFiles, AWritePastTheFileSizeLimitLeavesNothing) {
  PosterDir dir;
  for (const char* name : {"big.mkv", "big.mp4", "big.webm"}) {
    SCOPED_TRACE(name);
    Outcome run = render(with(MOVIE, {"--size", "640x480", name}),
                         {.limits = {{RLIMIT_FSIZE, 20000}}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quendrik-render: " + std::string(name) + ": " + strerror(EFBIG) + "\n");
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

// Under a memory limit a movie is made whole, or the run fails with one
// line of the program's own, the encoder's reason inside it (x264 says a
// failed allocation on standard error itself, not through FFmpeg's log),
// and leaves nothing. The address spaces run from too small for x264 to
// start, through too small for a frame, to enough.
TEST(MovieFiles, UnderAMemoryLimitAreMadeOrFailWithOneLineAndLeaveNothing) {
  PosterDir dir;
  constexpr rlim_t MB = 1024 * 1024;
  bool failed = false;
  for (const char* name : {"big.mp4", "big.mkv", "big.webm"}) {
    for (rlim_t limit : {150 * MB, 250 * MB, 300 * MB, 350 * MB, 400 * MB, 500 * MB, 800 * MB}) {
      SCOPED_TRACE(std::string(name) + " in " + std::to_string(limit / MB) + " MB");
      Outcome run = render({"--movie", "--view=-2,1,-1,1", "--view=-0.75,-0.74,0.1,0.11",
                            "--limit", "50", "--seconds", "2", "--fps", "5", "--size",
                            "1920x1440", name},
                           {.limits = {{RLIMIT_AS, limit}}});
      EXPECT_LT(run.status, 128) << "killed by a signal: " << run.err;
      if (run.status == 0) {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readMovie(name, false).frames, 10u);
        std::remove(name);
        continue;
      }
      failed = true;
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(run.err.rfind("quendrik-render: " + std::string(name) + ": ", 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
      EXPECT_EQ(listing(), std::vector<std::string>{});
    }
  }
  EXPECT_TRUE(failed) << "no address space was small enough to fail";
}

}  // namespace
