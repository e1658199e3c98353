// The movie encoder module through encode.h: FFV1 movies that decode back
// to the exact pixels at every size, MP4s of H.264 in yuv420p tagged
// BT.709 with their index first, their frames, duration and tags; full
// disks and file-size limits that fail with the errno and a reason; the
// module found beside the program, or missing, damaged or of another
// version with a clear reason; and posters that never map FFmpeg.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "movie/encode.h"
#include "movie/encode_loader.h"
#include "movie_support.h"
#include "process_support.h"
#include "reference.h"
#include "support.h"

#if !defined(QUENDRIK_ENCODER_BUILT_DIR) || !defined(QUENDRIK_ENCODER_INSTALLED_DIR) || \
    !defined(QUENDRIK_MOVIE_PROBE) || !defined(QUENDRIK_RENDER) ||                        \
    !defined(QUENDRIK_OTHER_VERSION_MODULE) || !defined(QUENDRIK_NO_ENTRY_MODULE)
#error "the encoder module's folders, movie_probe, quendrik-render and the stand-ins must be named"
#endif

namespace {

namespace fs = std::filesystem;

const MovieTag TAGS[] = {
    {"quendrik.movie", "keys -2,1,-1.5,1.5 600 grey; 1280x960 samples 1, 30 fps, 300 frames"},
    {"quendrik.frame", "7 of 300"},
    {"comment", "commas, equals = signs and a tab\there"},
};
constexpr int TAG_COUNT = sizeof TAGS / sizeof TAGS[0];

// The module built beside quendrik-render, for the movies this process
// opens (the test program is not beside it).
void useBuiltModule() {
  char why[512] = "";
  ASSERT_TRUE(useEncoderModule(QUENDRIK_ENCODER_BUILT_DIR, why, sizeof why)) << why;
}

// Writes `frames` synthetic frames into `name` (its ending the format),
// each from the same buffer (the encoder must have taken the pixels as
// movieRows returns); empty, else the reason it failed.
std::string writeMovie(const std::string& name, uint32_t width, uint32_t height, uint32_t frames,
                       uint32_t fps) {
  writeFile(name, "");
  MovieShape shape{movieFormatOf(name.c_str()), width, height, fps, true, TAGS, TAG_COUNT};
  char why[1024] = "";
  int writeError = 0;
  MovieEncoder* movie = openMovie(name.c_str(), shape, why, sizeof why);
  if (movie == nullptr) return std::string("openMovie: ") + why;
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  bool going = true;
  uint32_t k = 0;
  for (; going && k < frames; ++k) {
    syntheticFrame(pixels.data(), width, height, k);
    going = encodeFrame(movie, pixels.data(), width, height);
  }
  going = going && finishMovie(movie);
  if (!going) movieFailure(movie, why, sizeof why, writeError);
  freeMovie(movie);
  return going ? "" : "frame " + std::to_string(k) + " or the finish: " + why;
}

void expectTags(const MovieFile& movie) {
  for (const MovieTag& tag : TAGS) {
    auto found = movie.tags.find(tag.name);
    ASSERT_NE(found, movie.tags.end()) << "no tag " << tag.name;
    EXPECT_EQ(found->second, tag.value) << tag.name;
  }
}

struct Size {
  uint32_t width, height;
};

std::string sizeText(uint32_t width, uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Sides of one; every side from 2 to 4 and odd sides, in a single slice;
// the smallest frames cut into slices, frames just too small for that,
// and larger ones; frames too thin to cut but past one slice's 352x288
// (FFmpeg takes no single slice there), and long thin ones cut in many.
const Size LOSSLESS_SIZES[] = {
    {1, 1},    {1, 6},   {6, 1},    {2, 1},     {1, 2},   {2, 2},    {2, 3},   {3, 2},
    {3, 3},    {2, 4},   {4, 2},    {3, 4},     {4, 3},   {4, 4},    {3, 5},   {17, 9},
    {16, 16},  {15, 16}, {16, 15},  {17, 17},   {2, 64},  {64, 48},  {333, 17}, {400, 2},
    {1000, 2}, {2, 1000}, {353, 3}, {2000, 8},  {20000, 64}, {400, 300},
};

TEST(MovieEncode, MkvIsFfv1AndDecodesBackToTheExactPixels) {
  useBuiltModule();
  TempDir dir;
  constexpr uint32_t FRAMES = 4, FPS = 30;
  for (const Size& s : LOSSLESS_SIZES) {
    SCOPED_TRACE(sizeText(s.width, s.height));
    std::string name = "movie " + sizeText(s.width, s.height) + ".mkv";
    ASSERT_EQ(writeMovie(name, s.width, s.height, FRAMES, FPS), "");
    MovieFile movie = readMovie(name, true);
    ASSERT_EQ(movie.why, "");
    EXPECT_EQ(movie.container, "matroska,webm");
    EXPECT_EQ(movie.codec, "ffv1");
    EXPECT_EQ(movie.width, s.width);
    EXPECT_EQ(movie.height, s.height);
    EXPECT_EQ(movie.frameRateNum, int64_t(FPS) * movie.frameRateDen);
    expectTags(movie);
    ASSERT_EQ(movie.frames, FRAMES);
    EXPECT_EQ(movie.keyFrames, FRAMES) << "every frame a keyframe, so that any one seeks";
    ASSERT_EQ(movie.pixels.size(), FRAMES);
    for (uint32_t k = 0; k < FRAMES; ++k) {
      std::vector<uint32_t> want = syntheticPixels(s.width, s.height, k);
      EXPECT_EQ(firstDifference(movie.pixels[k].data(), want.data(), s.width, s.height), "")
          << "frame " << k;
    }
  }
}

struct LossyCase {
  const char* ending;
  uint32_t width, height, frames, fps;
};

const LossyCase LOSSY[] = {
    {".mp4", 64, 48, 10, 30}, {".mp4", 2, 2, 3, 25},      {".mp4", 320, 240, 7, 24},
    {".mp4", 66, 2, 1, 1},    {".mp4", 1280, 960, 5, 60}, {".webm", 64, 48, 10, 30},
    {".webm", 33, 21, 4, 25}, {".webm", 2, 2, 3, 25},     {".webm", 640, 480, 5, 60},
};

// The lossy formats: H.264 in an MP4 with its index first, VP9 in WebM,
// both yuv420p tagged BT.709 in limited range, of the frames, rate,
// length and tags given.
TEST(MovieEncode, LossyMoviesAreTheirFormatsInYuv420pTaggedBt709) {
  useBuiltModule();
  TempDir dir;
  for (const LossyCase& c : LOSSY) {
    std::string size = sizeText(c.width, c.height);
    SCOPED_TRACE(size + c.ending + ", " + std::to_string(c.frames) + " frames at " +
                 std::to_string(c.fps));
    std::string name = "movie " + size + c.ending;
    bool mp4 = std::string(c.ending) == ".mp4";
    ASSERT_EQ(writeMovie(name, c.width, c.height, c.frames, c.fps), "");
    MovieFile movie = readMovie(name, true);
    ASSERT_EQ(movie.why, "");
    EXPECT_NE(movie.container.find(mp4 ? "mp4" : "webm"), std::string::npos) << movie.container;
    EXPECT_EQ(movie.codec, mp4 ? "h264" : "vp9");
    EXPECT_EQ(movie.pixelFormat, "yuv420p");
    EXPECT_EQ(movie.colourMatrix, "bt709");
    EXPECT_EQ(movie.colourPrimaries, "bt709");
    EXPECT_EQ(movie.colourTransfer, "bt709");
    EXPECT_EQ(movie.colourRange, "tv");
    EXPECT_EQ(movie.width, c.width);
    EXPECT_EQ(movie.height, c.height);
    EXPECT_EQ(movie.frames, c.frames);
    EXPECT_EQ(movie.pixels.size(), c.frames) << "frames decoded";
    EXPECT_EQ(movie.frameRateNum, int64_t(c.fps) * movie.frameRateDen)
        << movie.frameRateNum << "/" << movie.frameRateDen;
    if (mp4) {
      // Exactly frames / fps seconds: ticks * num / den == frames / fps.
      EXPECT_EQ(movie.durationTicks * movie.timeBaseNum * c.fps,
                int64_t(c.frames) * movie.timeBaseDen)
          << movie.durationTicks << " ticks of " << movie.timeBaseNum << "/" << movie.timeBaseDen;
      EXPECT_EQ(indexAndMediaOrder(name), "moov mdat");
    }
    expectTags(movie);
  }
}

// Colours through a lossy format come back near what went in, as the
// stream's tags say they were converted: flat patches of saturated colours
// and greys, each a macroblock, decoded as BT.709 in limited range, each
// patch's middle within a few steps of each channel. A conversion by
// another matrix (BT.601) or to full range would move them by ten steps
// and more.
TEST(MovieEncode, LossyMoviesDecodeToTheirColoursAsTagged) {
  useBuiltModule();
  TempDir dir;
  const uint8_t PATCHES[][3] = {{255, 0, 0},   {0, 255, 0},    {0, 0, 255},    {255, 255, 0},
                                {0, 255, 255}, {255, 0, 255},  {0, 0, 0},      {255, 255, 255},
                                {64, 64, 64},  {128, 128, 128}, {192, 192, 192}, {200, 120, 40}};
  constexpr uint32_t SIDE = 16, ACROSS = 4, DOWN = 3, WIDTH = SIDE * ACROSS, HEIGHT = SIDE * DOWN;
  std::vector<uint8_t> pixels(size_t(WIDTH) * HEIGHT * 4);
  for (uint32_t y = 0; y < HEIGHT; ++y) {
    for (uint32_t x = 0; x < WIDTH; ++x) {
      const uint8_t* c = PATCHES[(y / SIDE) * ACROSS + x / SIDE];
      uint8_t* p = &pixels[(size_t(y) * WIDTH + x) * 4];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 0;
    }
  }
  for (const char* name : {"patches.mp4", "patches.webm"}) {
    SCOPED_TRACE(name);
    writeFile(name, "");
    MovieShape shape{movieFormatOf(name), WIDTH, HEIGHT, 30, true, TAGS, TAG_COUNT};
    char why[512] = "";
    MovieEncoder* movie = openMovie(name, shape, why, sizeof why);
    ASSERT_NE(movie, nullptr) << why;
    bool going = true;
    for (int k = 0; going && k < 3; ++k) going = encodeFrame(movie, pixels.data(), WIDTH, HEIGHT);
    going = going && finishMovie(movie);
    int writeError = 0;
    movieFailure(movie, why, sizeof why, writeError);
    freeMovie(movie);
    ASSERT_TRUE(going) << why;
    MovieFile read = readMovie(name, true);
    ASSERT_EQ(read.why, "");
    ASSERT_EQ(read.pixels.size(), 3u);
    for (uint32_t i = 0; i < ACROSS * DOWN; ++i) {
      uint32_t x = (i % ACROSS) * SIDE + SIDE / 2, y = (i / ACROSS) * SIDE + SIDE / 2;
      uint32_t got = read.pixels.back()[size_t(y) * WIDTH + x];
      int channels[3] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF)};
      for (int k = 0; k < 3; ++k) {
        EXPECT_LE(std::abs(channels[k] - PATCHES[i][k]), 3)
            << "patch " << i << " (" << int(PATCHES[i][0]) << ", " << int(PATCHES[i][1]) << ", "
            << int(PATCHES[i][2]) << ") channel " << k << ": " << channels[k];
      }
    }
  }
}

// Odd sizes have no yuv420p picture; sizes of nothing and frame rates of
// none are no movie.
struct RefusedShape {
  MovieShape shape;
  const char* reason;
};

const MovieFormatRow* const MP4 = movieFormatOf("m.mp4");
const MovieFormatRow* const MKV = movieFormatOf("m.mkv");

const RefusedShape REFUSED[] = {
    {{MP4, 3, 4, 30, true, nullptr, 0}, "3x4, and an .mp4 takes even sides only"},
    {{MP4, 4, 3, 30, true, nullptr, 0}, "4x3, and an .mp4 takes even sides only"},
    {{MP4, 1, 1, 30, true, nullptr, 0}, "1x1, and an .mp4 takes even sides only"},
    {{MKV, 0, 4, 30, true, nullptr, 0},
     "a movie's frames are a pixel wide and tall at least, not 0x4"},
    {{MP4, 16386, 16, 30, true, nullptr, 0}, "16386x16, and an .mp4 takes sides of at most 16384"},
    {{MKV, 16384, 16384, 30, true, nullptr, 0},
     "16384x16384, and a movie takes frames of W x H with (W+128) x (H+128) under 268435456 "
     "only"},
    {{MKV, 4, 4, 0, true, nullptr, 0}, "a movie has 1 to 1000 frames a second, not 0"},
    {{movieFormatOf("m.webm"), 16386, 16, 30, true, nullptr, 0},
     "16386x16, and a .webm takes sides of at most 16384"},
    {{nullptr, 4, 4, 30, true, nullptr, 0}, "a movie is an .mp4, an .mkv or a .webm file"},
};

TEST(MovieEncode, ShapesWithoutAMovieAreRefusedWithTheReason) {
  useBuiltModule();
  TempDir dir;
  for (const RefusedShape& c : REFUSED) {
    SCOPED_TRACE(c.reason);
    writeFile("movie", "");
    char why[512] = "";
    MovieEncoder* movie = openMovie("movie", c.shape, why, sizeof why);
    EXPECT_EQ(movie, nullptr);
    freeMovie(movie);
    EXPECT_STREQ(why, c.reason);
  }
}

// A name with a colon is a file's, not an FFmpeg protocol's; a movie
// dropped unfinished closes its file.
TEST(MovieEncode, NamesWithAColonAreFilesAndAnUnfinishedMovieIsDropped) {
  useBuiltModule();
  TempDir dir;
  ASSERT_EQ(writeMovie("http:movie.mkv", 8, 6, 2, 30), "");
  EXPECT_EQ(readMovie("./http:movie.mkv", false).frames, 2u);
  ASSERT_EQ(writeMovie("pipe:1.mp4", 8, 6, 2, 30), "");
  EXPECT_EQ(readMovie("./pipe:1.mp4", false).frames, 2u);

  writeFile("dropped.mp4", "");
  MovieShape shape{MP4, 16, 16, 30, true, TAGS, TAG_COUNT};
  char why[512] = "";
  MovieEncoder* movie = openMovie("dropped.mp4", shape, why, sizeof why);
  ASSERT_NE(movie, nullptr) << why;
  std::vector<uint8_t> pixels(16 * 16 * 4);
  syntheticFrame(pixels.data(), 16, 16, 0);
  EXPECT_TRUE(encodeFrame(movie, pixels.data(), 16, 16));
  freeMovie(movie);
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    fs::path file = fs::read_symlink(fd.path(), error);
    EXPECT_NE(file.filename(), "dropped.mp4") << "still open as " << fd.path();
  }
}

// A write that fails part way: the errno and a reason, from the frame that
// met it or from the finish, and never a crash.
struct FullCase {
  const char* name;
  const char* limit;  // the file-size limit in bytes (the line on stderr must fit)
};

const FullCase FILE_SIZE_LIMITS[] = {
    {"limit.mkv", "40000"}, {"limit.mp4", "40000"},
    {"first write.mkv", "1000"},  {"first write.mp4", "1000"},
};

TEST(MovieEncode, AWritePastTheFileSizeLimitFailsWithEfbigAndTheReason) {
  TempDir dir;
  for (const FullCase& c : FILE_SIZE_LIMITS) {
    SCOPED_TRACE(c.name);
    Launch launch;
    launch.argv = {QUENDRIK_MOVIE_PROBE, c.name, "256x192", "20", "30"};
    launch.env = environmentWith({});
    launch.err = dir.path() + "/probe.err";
    launch.limits = {{RLIMIT_FSIZE, rlim_t(std::stoul(c.limit))}};
    Child child(spawn(launch));
    EXPECT_EQ(child.wait(120000), 1);
    std::string err = readFile("probe.err");
    EXPECT_EQ(err.rfind(std::to_string(EFBIG) + " ", 0), 0u) << err;
    EXPECT_NE(err.find(strerror(EFBIG)), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

// A file system that fills up: ENOSPC, in a small tmpfs of the test's own
// (only root may mount one).
struct SmallTmpfs {
  std::string folder;
  bool mounted = false;
  explicit SmallTmpfs(const std::string& where) : folder(where) {
    mounted = mkdir(where.c_str(), 0755) == 0 &&
              mount("quendrik-test", where.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallTmpfs() {
    if (mounted) umount(folder.c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
};

TEST(MovieEncode, AFullDiskFailsWithEnospcAndTheReason) {
  TempDir dir;
  SmallTmpfs small(dir.path() + "/small");
  if (!small.mounted) GTEST_SKIP() << "cannot mount a small tmpfs: " << strerror(errno);
  useBuiltModule();
  for (const char* name : {"small/full.mkv", "small/full.mp4", "small/full.webm"}) {
    SCOPED_TRACE(name);
    writeFile(name, "");
    MovieShape shape{movieFormatOf(name), 256, 192, 30, true, TAGS, TAG_COUNT};
    char why[512] = "";
    int writeError = 0;
    MovieEncoder* movie = openMovie(name, shape, why, sizeof why);
    ASSERT_NE(movie, nullptr) << why;
    std::vector<uint8_t> pixels(256 * 192 * 4);
    bool going = true;
    for (uint32_t k = 0; k < 40 && going; ++k) {
      syntheticFrame(pixels.data(), 256, 192, k);
      going = encodeFrame(movie, pixels.data(), 256, 192);
    }
    going = going && finishMovie(movie);
    movieFailure(movie, why, sizeof why, writeError);
    freeMovie(movie);
    EXPECT_FALSE(going) << "40 frames of noise fit in 64 KB";
    EXPECT_EQ(writeError, ENOSPC) << why;
    EXPECT_NE(std::string(why).find(strerror(ENOSPC)), std::string::npos) << why;
    unlink(name);
  }
}

// movie_probe copied into a folder of its own with `module` (a file to
// copy, or empty for none) beside it as quendrik-encoder.so: the status
// and the line on standard error, and with `libraries`, the libraries it
// loaded (LD_DEBUG=files).
struct ProbeRun {
  int status;
  std::string err;
};

ProbeRun probeBeside(const std::string& folder, const std::string& module, const char* out,
                     bool libraries) {
  fs::create_directories(folder);
  fs::copy_file(QUENDRIK_MOVIE_PROBE, folder + "/movie_probe",
                fs::copy_options::overwrite_existing);
  if (!module.empty()) {
    fs::copy_file(module, folder + "/quendrik-encoder.so", fs::copy_options::overwrite_existing);
  }
  Launch launch;
  launch.argv = {folder + "/movie_probe", out, "8x6", "2", "30"};
  launch.env = environmentWith({libraries ? "LD_DEBUG=files" : "LD_DEBUG="});
  launch.dir = folder;
  launch.err = folder + "/../probe.err";
  Child child(spawn(launch));
  int status = child.wait(60000);
  return {status, readFile(folder + "/../probe.err")};
}

TEST(MovieEncode, TheModuleBesideTheProgramIsLoadedForAMovieAndFfmpegWithIt) {
  TempDir dir;
  std::string folder = dir.path() + "/program";
  ProbeRun run = probeBeside(folder, QUENDRIK_ENCODER_BUILT_DIR "/quendrik-encoder.so",
                             "movie.mkv", true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(folder + "/quendrik-encoder.so"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("libavcodec"), std::string::npos) << run.err;
  EXPECT_EQ(readMovie(folder + "/movie.mkv", false).frames, 2u);
}

struct BadModule {
  const char* name;
  std::string module;  // copied under the module's name
  std::string reason;  // after the module's path
};

TEST(MovieEncode, AModuleDamagedOrOfAnotherVersionFailsWithTheReason) {
  TempDir dir;
  writeFile("damaged.so", "\x7f" "ELF and then nothing a library has");
  const BadModule BAD[] = {
      {"damaged", dir.path() + "/damaged.so", ""},
      {"no entry", QUENDRIK_NO_ENTRY_MODULE,
       " is not Quendrik's encoder module (it has no quendrikEncoderModule)"},
      {"another version", QUENDRIK_OTHER_VERSION_MODULE,
       " is of another version of Quendrik (module version " +
           std::to_string(ENCODER_MODULE_VERSION + 1) + ", not " +
           std::to_string(ENCODER_MODULE_VERSION) + ")"},
  };
  for (const BadModule& c : BAD) {
    SCOPED_TRACE(c.name);
    std::string folder = dir.path() + "/" + c.name;
    ProbeRun run = probeBeside(folder, c.module, "movie.mp4", false);
    EXPECT_EQ(run.status, 1) << run.err;
    std::string file = folder + "/quendrik-encoder.so";
    if (c.reason.empty()) {
      EXPECT_EQ(run.err.rfind("0 cannot load " + file + ": ", 0), 0u) << run.err;
    } else {
      EXPECT_EQ(run.err, "0 " + file + c.reason + "\n");
    }
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(readFile(folder + "/movie.mp4"), "") << "nothing written";
  }
}

TEST(MovieEncode, NoModuleBesideTheProgramNorInstalledFailsNamingBothFolders) {
  struct stat st;
  if (stat(QUENDRIK_ENCODER_INSTALLED_DIR "/quendrik-encoder.so", &st) == 0) {
    GTEST_SKIP() << "a module is installed in " QUENDRIK_ENCODER_INSTALLED_DIR;
  }
  TempDir dir;
  std::string folder = dir.path() + "/program";
  ProbeRun run = probeBeside(folder, "", "movie.mkv", false);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "0 movies need quendrik-encoder.so (not found in " + folder + " or "
                         QUENDRIK_ENCODER_INSTALLED_DIR ")\n");
}

// Posters never map FFmpeg: quendrik-render links none of it, and loads
// the module only for a movie.
TEST(MovieEncode, APosterMapsNoFfmpegLibrary) {
  TempDir dir;
  Launch launch;
  launch.argv = {copyUnderTest("QUENDRIK_RENDER", QUENDRIK_RENDER), "--size", "8x6", "poster.png"};
  launch.env = environmentWith({"LD_DEBUG=files"});
  launch.err = dir.path() + "/render.err";
  Child child(spawn(launch));
  EXPECT_EQ(child.wait(60000), 0);
  std::string loaded = readFile("render.err");
  EXPECT_NE(loaded.find("libpng16"), std::string::npos) << "LD_DEBUG lists what is loaded";
  for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswscale", "libx264",
                              "quendrik-encoder"}) {
    EXPECT_EQ(loaded.find(library), std::string::npos) << library << " loaded for a poster";
  }
  EXPECT_TRUE(fileExists("poster.png"));
}

}  // namespace
