// A movie's command line in process: keyframes collected in order with the
// options after them applied to them, the movie's size and samples, each
// refusal one line naming the argument; and the frames' names, the movie's
// record and a frame's place read back as written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "config.h"
#include "driver/options.h"
#include "movie/frames.h"
#include "poster/poster.h"

namespace {

// The braces fill ViewRecord by position, so the arguments must keep the order in which it
// declares its members: bounds, limit, iteration, colouring.
ViewRecord key(ViewBounds b, uint32_t limit, Iteration i, Colouring c) {
  return ViewRecord{b, limit, i, c};
}

// True only for an exact match. The bounds are compared as bytes, so a bound that parsing left one
// rounding step away counts as different, and so would 0 against -0, which == takes as equal. This
// works only while ViewBounds has no padding bytes; the other members are compared by value.
bool sameRecord(const ViewRecord& a, const ViewRecord& b) {
  return memcmp(&a.bounds, &b.bounds, sizeof a.bounds) == 0 && a.limit == b.limit &&
         a.iteration == b.iteration && a.colouring == b.colouring;
}

// These three are the bounds that the command lines below spell out as text. Since sameRecord
// compares bits, text and constant must be changed together, and the parser must arrive at the
// same doubles as the compiler does from these literals.
constexpr ViewBounds A{-2, 1, -1, 1};
constexpr ViewBounds B{-0.75, -0.74, 0.1, 0.1075};
constexpr ViewBounds C{0.25, 0.5, -0.1, 0.1};
// The iteration and colouring expected of a keyframe when no option chooses others, as in the
// first movie case.
constexpr Iteration Q = Iteration::quadratic;
constexpr Colouring GREY = Colouring::smoothGrey, SINE = Colouring::threeSine;

// A movie's command line that is taken: its keyframes, size, samples and
// frames.
struct MovieCase {
  std::vector<std::string> args;
  // The expected keyframes in command-line order, each with the limit, iteration and colouring it
  // has once the whole line is read, not at the moment its --view was met.
  std::vector<ViewRecord> keys;
  uint32_t width, height, samples;
  // `frames` is the length of the whole movie, seconds times rate. `first` and `last` count from 1
  // and include both ends: the range of --frames, or 1 to `frames` when the line gives none.
  uint32_t frames, first, last;
};

// In the second case --limit 80 reaches A, and B starts from 80; sine reaches A and B, and C
// starts from both. --limit 90 then changes B and C only, because A came before the previous
// --limit; 2 s at 7 a second are 14 frames. In the third, --cubic counts as a choice of colours:
// it takes A and B, so the later grey touches C alone and makes it quadratic again. The last case
// is the longest movie there is, 86400 s at 1000 a second, and asks for its final frame only.
const MovieCase MOVIES[] = {
    // The defaults: 10 s at 30 a second, 1280x960, the limit and colours
    // the keyframes were given under.
    {{"--movie", "--view", "-2,1,-1,1", "--view", "-0.75,-0.74,0.1,0.1075", "m.mkv"},
     {key(A, FIRST_LIMIT, Q, GREY), key(B, FIRST_LIMIT, Q, GREY)},
     MOVIE_WIDTH, MOVIE_HEIGHT, 1, 300, 1, 300},
    // --limit and --colours apply to the keyframes given since the same
    // option last was (all of them when given after the last); a keyframe
    // after them starts from them.
    {{"--view", "-2,1,-1,1", "--limit", "80", "--view", "-0.75,-0.74,0.1,0.1075", "--colours",
      "sine", "--view", "0.25,0.5,-0.1,0.1", "--limit", "90", "--movie", "--seconds", "2",
      "--fps", "7", "--size", "64x48", "--samples", "3", "f%03d.png"},
     {key(A, 80, Q, SINE), key(B, 90, Q, SINE), key(C, 90, Q, SINE)},
     64, 48, 3, 14, 1, 14},
    {{"--movie", "--view", "-2,1,-1,1", "--limit", "80", "--view", "-0.75,-0.74,0.1,0.1075",
      "--cubic", "--view", "0.25,0.5,-0.1,0.1", "--colours", "grey", "--fps", "3", "--seconds",
      "1", "--frames", "2-3", "f%d.png"},
     {key(A, 80, Iteration::cubic, Colouring::cubicTable),
      key(B, 80, Iteration::cubic, Colouring::cubicTable), key(C, 80, Q, GREY)},
     MOVIE_WIDTH, MOVIE_HEIGHT, 1, 3, 2, 3},
    // A second --limit with no keyframe between sets the same keyframes
    // over the first, as on a poster.
    {{"--movie", "--view", "-2,1,-1,1", "--limit", "80", "--limit", "81", "--view",
      "-0.75,-0.74,0.1,0.1075", "--cubic", "--colours", "sine", "--limit", "90", "--limit", "91",
      "m.mkv"},
     {key(A, 81, Q, SINE), key(B, 91, Q, SINE)},
     MOVIE_WIDTH, MOVIE_HEIGHT, 1, 300, 1, 300},
    {{"--movie", "--view", "-2,1,-1,1", "--view", "-0.75,-0.74,0.1,0.1075", "--limit", "7",
      "--cubic", "--seconds", "86400", "--fps", "1000", "--frames", "86400000-86400000",
      "--size", "2x2", "--list-frames"},
     {key(A, 7, Iteration::cubic, Colouring::cubicTable),
      key(B, 7, Iteration::cubic, Colouring::cubicTable)},
     2, 2, 1, 86400000, 86400000, 86400000},
};

TEST(MovieOptions, KeyframesComeInOrderWithTheOptionsAfterThemAppliedToThem) {
  for (const MovieCase& c : MOVIES) {
    SCOPED_TRACE(argumentLine(c.args));
    // Parser state and request are made anew for each case, so no keyframe or option carries over
    // from the line before.
    CommandLine line;
    Request q;
    Poster& o = q.poster;
    std::string err;
    ASSERT_EQ(readLine(line, c.args, q, err), Outcome::goOn) << err;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(q.movie.on);
    // This has to stop the test when the counts differ, as the loop below indexes both lists with
    // the same i.
    ASSERT_EQ(q.movie.keys.size(), c.keys.size());
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_TRUE(sameRecord(q.movie.keys[i], c.keys[i])) << "keyframe " << i + 1;
    }
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.height, c.height);
    EXPECT_EQ(o.samples, c.samples);
    EXPECT_EQ(q.movie.frames, c.frames);
    EXPECT_EQ(q.movie.firstFrame, c.first);
    EXPECT_EQ(q.movie.lastFrame, c.last);
    // The record is built again from the keyframes and sizes the case expects, so it also checks
    // that the request's record was made after the later options had changed the earlier
    // keyframes. The rate comes from the request because a case lists only the number of frames.
    EXPECT_EQ(q.movie.record, movieRecord(c.keys, {}, c.width, c.height, c.samples, q.movie.fps,
                                          c.frames));
  }
}

// Without --movie, --view and --like are as they always were: the last
// one wins, and --limit sets the poster's view.
TEST(MovieOptions, WithoutMovieTheLastViewWins) {
  CommandLine line;
  Request q;
  Poster& o = q.poster;
  std::string err;
  // Two views and then a limit: a movie would keep both views as keyframes, but here C replaces A
  // and takes the limit of 9.
  ASSERT_EQ(readLine(line, {"--view", "-2,1,-1,1", "--view", "0.25,0.5,-0.1,0.1", "--limit", "9",
                            "p.png"},
                     q, err),
            Outcome::goOn)
      << err;
  EXPECT_FALSE(q.movie.on);
  EXPECT_TRUE(sameRecord(o.view, key(C, 9, Q, GREY)));
  // With no --size the poster takes the window's size, not the movie's default of MOVIE_WIDTH x
  // MOVIE_HEIGHT.
  EXPECT_EQ(o.width, WINDOW_WIDTH);
  EXPECT_EQ(o.height, WINDOW_HEIGHT);
}

struct RefusedCase {
  std::vector<std::string> args;
  // Held without the program's name, the colon after it and the final newline, which the test adds
  // before comparing.
  std::string line;  // the whole line after the program's name
};

// Two valid keyframes, A and B, so that a line is refused for what follows them and not for having
// too few. It is a macro because it must expand to four separate elements inside a braced list.
#define KEYS "--view", "-2,1,-1,1", "--view", "-0.75,-0.74,0.1,0.1075"

// Numbers are tried just outside their ranges: 0 and 86401 seconds, 0 and 1001 frames a second.
// Limits that depend on several options are worked out from them: 1 s at 2 a second gives 2
// frames, too few for 3 keyframes, and 1 s at 5 a second ends at frame 5, so 3-6 runs past it.
// Keyframes are counted from 1, so a flat view after KEYS is keyframe 3.
const RefusedCase REFUSED[] = {
    {{"--movie", "--view", "-2,1,-1,1", "m.mkv"},
     "--movie: wants two keyframes or more (--view or --like, in order)"},
    {{"--movie", "m.mkv"}, "--movie: wants two keyframes or more (--view or --like, in order)"},
    {{"--movie", "--view=1,1,-1,1", "--view", "-2,1,-1,1", "m.mkv"},
     "--view: keyframe 1 is of no width (X0 = X1 or Y0 = Y1), which no zoom reaches or leaves"},
    {{"--movie", KEYS, "--view=-1,1,0.5,0.5", "m.mkv"},
     "--view: keyframe 3 is of no height (X0 = X1 or Y0 = Y1), which no zoom reaches or leaves"},
    {{"--movie", KEYS, "--seconds", "0", "m.mkv"},
     "--seconds 0: want a whole number from 1 to 86400"},
    {{"--movie", KEYS, "--seconds", "-3", "m.mkv"},
     "--seconds -3: want a whole number from 1 to 86400"},
    {{"--movie", KEYS, "--seconds", "86401", "m.mkv"},
     "--seconds 86401: want a whole number from 1 to 86400"},
    {{"--movie", KEYS, "--seconds", "1.5", "m.mkv"},
     "--seconds 1.5: want a whole number from 1 to 86400"},
    {{"--movie", KEYS, "--fps", "0", "m.mkv"}, "--fps 0: want a whole number from 1 to 1000"},
    {{"--movie", KEYS, "--fps", "1001", "m.mkv"},
     "--fps 1001: want a whole number from 1 to 1000"},
    {{"--movie", KEYS, "--view", "0,1,0,1", "--seconds", "1", "--fps", "2", "m.mkv"},
     "--seconds: 2 frames (1 s at 2 a second), fewer than the 3 keyframes"},
    {{"--movie", KEYS, "--seconds", "1", "--fps", "5", "--frames", "3-6", "f%d.png"},
     "--frames 3-6: past the movie's last frame, 5"},
    {{"--movie", KEYS, "--frames", "3-2", "f%d.png"},
     "--frames 3-2: want A-B, whole numbers with 1 <= A <= B"},
    {{"--movie", KEYS, "--frames", "0-2", "f%d.png"},
     "--frames 0-2: want A-B, whole numbers with 1 <= A <= B"},
    {{"--movie", KEYS, "--frames", "1-2", "m.mkv"},
     "--frames 1-2: PNG frames only (a name with a %d; --join makes the movie of them)"},
    {{"--movie", KEYS, "--frames", "1-2", "m.mp4"},
     "--frames 1-2: PNG frames only (a name with a %d; --join makes the movie of them)"},
    {{"--movie", KEYS, "--band", "1/2", "m.mkv"},
     "--band 1/2: a movie's frames are whole (--frames A-B splits it)"},
    {{"--movie", KEYS, "--size", "63x48", "m.mp4"},
     "m.mp4: 63x48, and an .mp4 takes even sides only (or make an .mkv)"},
    {{"--movie", KEYS, "--size", "64x47", "M.MP4"},
     "M.MP4: 64x47, and an .mp4 takes even sides only (or make an .mkv)"},
    {{"--movie", KEYS, "m.png"},
     "m.png: neither MOVIE.mp4, MOVIE.mkv nor MOVIE.webm, nor PNG frames' names with a %d for "
     "the number"},
    {{"--movie", KEYS, "f%d%d.png"}, "f%d%d.png: two numbers (%d) in the name; one is the frame's"},
    {{"--movie", KEYS, "f%s.png"},
     "f%s.png: a % that is not %d, %0Nd or %Nd (N up to 2 digits), nor %%"},
    {{"--movie", KEYS, "f%5.png"},
     "f%5.png: a % that is not %d, %0Nd or %Nd (N up to 2 digits), nor %%"},
    {{"--movie", KEYS, "f%123d.png"},
     "f%123d.png: a % that is not %d, %0Nd or %Nd (N up to 2 digits), nor %%"},
    {{"--movie", KEYS, "f%-3d.png"},
     "f%-3d.png: a % that is not %d, %0Nd or %Nd (N up to 2 digits), nor %%"},
    {{"--movie", KEYS, "f%d.jpg"},
     "f%d.jpg: a name ending in .jpg, but each frame would be a PNG (name it .png)"},
    {{"--movie", KEYS}, "OUT: missing: name the movie, or its PNG frames with a %d"},
    {{"--movie", KEYS, "m.mkv", "n.mkv"}, "n.mkv: one OUT only"},
    {{"--seconds", "3", "p.png"}, "--seconds: only a movie takes it (with --movie)"},
    {{"--fps", "3", "p.png"}, "--fps: only a movie takes it (with --movie)"},
    {{"--frames", "1-2", "p.png"}, "--frames: only a movie takes it (with --movie)"},
    {{"--list-frames"}, "--list-frames: only a movie takes it (with --movie)"},
    {{"p.mp4"}, "p.mp4: a movie's name, but the file would be a PNG (--movie makes movies)"},
    {{"--join", "--movie", "j.mkv", "a.png"}, "--movie: --join takes no view options"},
    {{"--join", "j.mkv"}, "--join: name the PNG frames after the movie's name"},
};

TEST(MovieOptions, EachRefusalIsOneLineNamingTheArgument) {
  for (const RefusedCase& c : REFUSED) {
    SCOPED_TRACE(argumentLine(c.args));
    CommandLine line;
    Request q;
    std::string err;
    EXPECT_EQ(readLine(line, c.args, q, err), Outcome::refused);
    // The whole text is compared, so a second message, a missing newline or a usage hint added
    // after the reason would fail here.
    EXPECT_EQ(err, std::string(PROGRAM) + ": " + c.line + "\n");
  }
}

// --help shows the movie's options and says which runs take them.
TEST(MovieOptions, HelpShowsTheMovieOptions) {
  CommandLine line;
  Request q;
  std::string err;
  // The capture must begin before the line is read, since the help is printed during readLine. The
  // outcome is kept and checked only after the capture has been taken back, because an ASSERT that
  // left the test earlier would leave standard output captured.
  testing::internal::CaptureStdout();
  Outcome read = readLine(line, {"--help"}, q, err);
  std::string help = testing::internal::GetCapturedStdout();
  ASSERT_EQ(read, Outcome::finished);
  // The spaces around an option's name make the search find its own entry in the list, not a
  // mention inside a usage line or another option's text.
  for (const char* shown : {"  --movie ", "  --seconds S ", "  --fps F ", "  --frames A-B ",
                            "  --list-frames ", "--movie: its length, 1 to 86400 whole seconds",
                            "--movie: frames a second, 1 to 1000", "with one %d)",
                            "--join [--force] MOVIE.mp4|MOVIE.mkv|MOVIE.webm FRAME.png...",
                            "--movie [OPTION]... MOVIE.mp4|MOVIE.mkv|MOVIE.webm|FRAME%05d.png",
                            "a VP9 .webm"}) {
    EXPECT_NE(help.find(shown), std::string::npos) << shown << "\n" << help;
  }
}

struct PatternCase {
  const char* pattern;
  uint32_t k;
  // Null when the name is too long to spell out here; the test then builds the expected name
  // itself.
  const char* name;
};

// In "%%d-%02d%%.png" the first %% becomes a plain %, leaving "d-" as text; %02d is a least width,
// so 123 is written in full; the last %% gives another %. The result is "%d-123%.png". A zero with
// no width after it, as in %0d, pads nothing.
const PatternCase PATTERNS[] = {
    {"f%d.png", 7, "f7.png"},           {"f%05d.png", 42, "f00042.png"},
    {"f%5d.png", 42, "f   42.png"},     {"f%0d.png", 3, "f3.png"},
    {"%%d-%02d%%.png", 123, "%d-123%.png"}, {"dir/%d", 1, "dir/1"},
    {"%99d", 5, nullptr},  // 99 wide: only its length is checked
};

TEST(MovieFrames, NamesFollowThePatternWithEveryOtherPercentTakenAsItIs) {
  for (const PatternCase& c : PATTERNS) {
    SCOPED_TRACE(c.pattern);
    FramePattern pattern;
    char why[160] = "unset";
    ASSERT_TRUE(parseFramePattern(c.pattern, pattern, why, sizeof why)) << why;
    std::string name = frameName(pattern, c.k);
    // Width 99 with the number 5 gives 98 spaces and one digit.
    if (c.name != nullptr) EXPECT_EQ(name, c.name);
    else EXPECT_EQ(name, std::string(98, ' ') + "5");
  }
  FramePattern pattern;
  // Starts as "unset" so that an empty reason afterwards shows the parser cleared it, rather than
  // left it alone.
  char why[160] = "unset";
  EXPECT_FALSE(parseFramePattern("plain.png", pattern, why, sizeof why));
  EXPECT_STREQ(why, "") << "no % at all: no reason of its own";
  // %% stands for a plain percent sign, so this name has no place for a frame's number and counts
  // as a name without a pattern, not as a malformed one.
  EXPECT_FALSE(parseFramePattern("f%%d.png", pattern, why, sizeof why));
  EXPECT_STREQ(why, "");
}

TEST(MovieFrames, TheRecordAndThePlaceReadBack) {
  std::vector<ViewRecord> keys = {key(A, 100, Q, GREY),
                                  key({-0.74801234567891234, -0.742, 0.0990000000000001, 0.1035},
                                      2000, Q, SINE)};
  std::string record = movieRecord(keys, {}, 64, 48, 2, 24, 96);
  // Bounds are written with up to 17 significant digits, enough to read the same double back. That
  // is why -0.742 appears as -0.74199999999999999, while -2 stays short.
  EXPECT_EQ(record,
            "keyframes 2: view -2,1,-1,1 limit 100 iteration quadratic colours grey | view "
            "-0.74801234567891239,-0.74199999999999999,0.099000000000000102,0.10349999999999999 "
            "limit 2000 iteration quadratic colours sine | size 64x48 samples 2 fps 24 frames 96");
  uint32_t fps = 0, frames = 0;
  ASSERT_TRUE(readMovieRate(record, fps, frames));
  EXPECT_EQ(fps, 24u);
  EXPECT_EQ(frames, 96u);
  // Refused are an empty or cut-off record, a rate of 0, and text after the number of frames: the
  // record must end there.
  for (const char* bad : {"", "keyframes", "keyframes 2: | size 2x2 samples 1 fps 0 frames 3",
                          "keyframes 2: | size 2x2 samples 1 fps 3 frames 3 more"}) {
    EXPECT_FALSE(readMovieRate(bad, fps, frames)) << bad;
  }
  uint32_t k = 0, of = 0;
  EXPECT_EQ(framePlace(7, 96), "7 of 96");
  ASSERT_TRUE(readFramePlace("7 of 96", k, of));
  EXPECT_EQ(k, 7u);
  EXPECT_EQ(of, 96u);
  // Only the form framePlace writes is taken: a frame from 1 to the total, no leading zero, single
  // spaces around "of" and nothing after the total.
  for (const char* bad : {"0 of 5", "6 of 5", "1 of", "01 of 5", "1  of 5", "1 of 5 ", "1/5"}) {
    EXPECT_FALSE(readFramePlace(bad, k, of)) << bad;
  }
}

}  // namespace
