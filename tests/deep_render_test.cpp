// quendrik-render's deep zooms, the real binary: posters given by --at or
// by a --view of long numbers are the plain loop in MPFR on every pixel
// that loop settles (the same colour at the deep precision and 64 bits
// beyond), the threshold sends a view to the double loop on one side and
// to exact arithmetic on the other, --like gives a deep poster back
// exactly, --verify says how many pixels agree, bands join into the whole,
// a movie through deep keyframes lists its frames in full and ends exactly
// on its deep poster, and every malformed view is refused in one line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "deep_support.h"
#include "poster_support.h"

namespace {

// A colour 0xRRGGBB as readPng packs its pixels (the viewer's image's
// format).
uint32_t packed(uint32_t rgb) {
  static Surface image = newImage(1, 1);
  return SDL_MapRGB(image->format, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
}

// The record's text of a view given as an option: its numbers as the
// program writes them.
std::string exactTextOf(const std::vector<std::string>& view) {
  bool around = view[0] == "--at";
  ExactView exact;
  std::string why;
  EXPECT_TRUE(parseExactView(view[1], around, &exact, &why)) << why;
  return (around ? "at " : "view ") + exactViewText(exact);
}

// A minibrot some 1e-22 across near i (Newton's method from (1e-11, 1),
// period 30), and the Misiurewicz point i itself.
Centre minibrot() {
  Centre c;
  EXPECT_TRUE(findNucleus("1e-11", "1", 30, 300, &c));
  return c;
}

// Every pixel of a PNG against the MPFR loop at the deep precision and 64
// bits beyond, on the pixels where the two agree: empty when each equals,
// else the first that does not (x, y, got, want). `settled` counts them.
std::string differenceFromMpfr(const Png& got, const DeepView& view, Iteration iteration,
                               Colouring colouring, uint32_t limit, uint32_t& settled) {
  const uint32_t bits = deepPrecision(view, got.width, got.height, limit);
  settled = 0;
  for (uint32_t i = 0; i < got.height; ++i) {
    for (uint32_t j = 0; j < got.width; ++j) {
      DeepPixel p = testMpfrPixel(view, got.width, got.height, j, i, iteration, limit, bits);
      DeepPixel q = testMpfrPixel(view, got.width, got.height, j, i, iteration, limit, bits + 64);
      uint32_t want = packed(colourOf(colouring, p));
      if (p.count != q.count || want != packed(colourOf(colouring, q))) continue;
      ++settled;
      uint32_t pixel = got.pixels[size_t(i) * got.width + j];
      if (pixel != want) {
        char line[96];
        snprintf(line, sizeof line, "%u, %u: got 0x%06x, want 0x%06x", j, i, pixel, want);
        return line;
      }
    }
  }
  return "";
}

struct DeepPosterCase {
  const char* name;
  std::vector<std::string> view;  // the options giving the view
  const char* colours;            // "grey", "sine", or "cubic" for --cubic
  uint32_t limit, width, height;
};

Iteration iterationOf(const DeepPosterCase& c) {
  return std::string(c.colours) == "cubic" ? Iteration::cubic : Iteration::quadratic;
}

Colouring colouringOf(const DeepPosterCase& c) {
  std::string name = c.colours;
  return name == "cubic" ? Colouring::cubicTable
         : name == "sine" ? Colouring::threeSine
                          : Colouring::smoothGrey;
}

std::vector<std::string> argsOf(const DeepPosterCase& c) {
  std::vector<std::string> args = c.view;
  if (std::string(c.colours) == "cubic") {
    args.push_back("--cubic");
  } else {
    args.insert(args.end(), {"--colours", c.colours});
  }
  args.insert(args.end(), {"--limit", std::to_string(c.limit), "--size",
                           std::to_string(c.width) + "x" + std::to_string(c.height)});
  return args;
}

DeepView viewOf(const DeepPosterCase& c) {
  ExactView exact;
  std::string why;
  bool around = c.view[0] == "--at";
  EXPECT_TRUE(parseExactView(c.view[1], around, &exact, &why)) << why;
  DeepView view;
  EXPECT_TRUE(deepViewOf(exact, c.width, c.height, &view, &why)) << why;
  return view;
}

TEST(DeepPosters, AreTheMpfrLoopOnEverySettledPixel) {
  PosterDir dir;
  Centre m = minibrot();
  const DeepPosterCase CASES[] = {
      {"a minibrot, smooth grey", {"--at", m.x + "," + m.y + ",4e-22"}, "grey", 3000, 40, 30},
      {"a minibrot, three-sine", {"--at", m.x + "," + m.y + ",4e-21"}, "sine", 2000, 33, 25},
      {"i at 1e-330 by its bounds",
       {"--view", "-1e-330,2e-330,0.99999999999999999999e0,1.00000000000000000002e0"}, "grey",
       1000, 24, 18},
      {"the cubic variant", {"--at", "0.3,0.3,1e-40"}, "cubic", 500, 32, 24},
  };
  for (const DeepPosterCase& c : CASES) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = argsOf(c);
    args.push_back("deep.png");
    Outcome run = render(args);
    ASSERT_EQ(run.status, 0) << run.err;
    Png got = readPng("deep.png");
    ASSERT_EQ(got.why, "");
    EXPECT_EQ(got.texts["quendrik.exact"], exactTextOf(c.view));
    uint32_t settled = 0;
    EXPECT_EQ(differenceFromMpfr(got, viewOf(c), iterationOf(c), colouringOf(c), c.limit, settled),
              "");
    EXPECT_GT(settled, got.width * got.height * 9 / 10) << "pixels the loop settles";
    std::remove("deep.png");
  }
}

// At 64 units in the last place of its largest coordinate a pixel's step
// is resolved by doubles, and the picture is the double loop's, as it
// always was; at less, it is the exact loop's.
TEST(DeepPosters, TheThresholdSendsAViewToDoublesOrToExactArithmetic) {
  PosterDir dir;
  const double x = -0.7436438870371587, y = 0.1318259042053119;
  const double ulp = 1.1102230246251565e-16;  // of every coordinate here, in [0.5, 1)
  const uint32_t W = 32, H = 24, LIMIT = 3000;
  struct Side {
    double steps;  // a pixel's step, in units in the last place
    bool deep;
  } sides[] = {{66, false}, {200, false}, {60, true}, {8, true}};
  for (const Side& s : sides) {
    SCOPED_TRACE(std::to_string(s.steps) + " ulps a step");
    double half = s.steps * ulp * (W - 1) / 2;
    char bounds[160];
    snprintf(bounds, sizeof bounds, "%.17g,%.17g,%.17g,%.17g", x - half, x + half,
             y - half * (H - 1) / (W - 1), y + half * (H - 1) / (W - 1));
    DeepPosterCase c{"", {"--view", bounds}, "sine", LIMIT, W, H};
    std::vector<std::string> args = argsOf(c);
    args.push_back("side.png");
    ASSERT_EQ(render(args).status, 0);
    Png got = readPng("side.png");
    DeepView view = viewOf(c);
    ASSERT_EQ(doubleResolves(view, W, H), !s.deep);
    EXPECT_EQ(got.texts.count("quendrik.exact"), s.deep ? 1u : 0u);
    if (s.deep) {
      uint32_t settled = 0;
      EXPECT_EQ(differenceFromMpfr(got, view, Iteration::quadratic, Colouring::threeSine, LIMIT,
                                   settled),
                "");
    } else {
      Surface want = referenceOf(Picture::threeSine, nearestBounds(view), LIMIT, W, H);
      EXPECT_EQ(differenceOf(got, want.get()), "");
    }
    std::remove("side.png");
  }
}

// --like of a deep poster is that poster again, its exact view carried
// over; at another size its centre and width stay, its height the size's.
// Its bands carry the exact view and join into the whole.
TEST(DeepPosters, LikeGivesThemBackAndBandsJoinIntoThem) {
  PosterDir dir;
  Centre m = minibrot();
  const std::string at = m.x + "," + m.y + ",4e-22";
  ASSERT_EQ(render({"--at", at, "--limit", "2000", "--size", "40x30", "first.png"}).status, 0);
  ASSERT_EQ(render({"--like", "first.png", "again.png"}).status, 0);
  Png first = readPng("first.png"), again = readPng("again.png");
  EXPECT_EQ(again.texts, first.texts);
  EXPECT_EQ(differenceOf(again, first.pixels, first.width, first.height), "");
  ASSERT_EQ(render({"--like", "first.png", "--size", "40x40", "square.png"}).status, 0);
  EXPECT_EQ(readPng("square.png").texts["quendrik.exact"], exactTextOf({"--at", at}));
  for (const char* band : {"1/3", "2/3", "3/3"}) {
    ASSERT_EQ(render({"--like", "first.png", "--band", band, std::string("b") + band[0] + ".png"})
                  .status,
              0);
  }
  ASSERT_EQ(render({"--join", "joined.png", "b1.png", "b2.png", "b3.png"}).status, 0);
  Png joined = readPng("joined.png");
  EXPECT_EQ(joined.texts["quendrik.exact"], exactTextOf({"--at", at}));
  EXPECT_EQ(differenceOf(joined, first.pixels, first.width, first.height), "");
}

// --verify draws pixels again by the plain loop and says how many agree:
// the MPFR loop's for a deep poster, the double loop's for the others.
TEST(DeepPosters, VerifySaysHowManyPixelsAgree) {
  PosterDir dir;
  struct VerifyCase {
    std::vector<std::string> args;
    std::string said;  // the line's start after the program's name and file
  } CASES[] = {
      {{"--at", "0,1,1e-40", "--limit", "500", "--size", "24x18", "--verify", "all"},
       "432 of 432 pixels drawn again agree with the MPFR loop"},
      {{"--size", "24x18", "--samples", "2", "--verify", "30"},
       "30 of 30 pixels drawn again agree with the plain double loop"},
  };
  for (const VerifyCase& c : CASES) {
    std::vector<std::string> args = c.args;
    args.push_back("v.png");
    Outcome run = render(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("quendrik-render: v.png: " + c.said, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    std::remove("v.png");
  }
}

// A movie from the start view into a view 1e-300 wide: its frames listed
// in the digits each needs (a frame's listed view, given back as --view,
// is that frame), the last frame the deep poster itself, pixel for pixel.
TEST(DeepMovies, ListTheirFramesInFullAndEndOnTheirDeepPoster) {
  PosterDir dir;
  const std::vector<std::string> movie = {"--movie", "--view=-2,1,-1,1", "--at", "0,1,1e-300",
                                          "--limit", "1000", "--colours", "sine", "--size",
                                          "32x24", "--seconds", "1", "--fps", "12"};
  std::vector<std::string> args = movie;
  args.push_back("f%02d.png");
  Outcome made = render(args);
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(render({"--at", "0,1,1e-300", "--limit", "1000", "--colours", "sine", "--size",
                    "32x24", "poster.png"})
                .status,
            0);
  Png last = readPng("f12.png"), poster = readPng("poster.png");
  EXPECT_EQ(differenceOf(last, poster.pixels, poster.width, poster.height), "");
  EXPECT_EQ(last.texts["quendrik.exact"], "at 0,1,1e-300");
  // The listed view of a frame between the keyframes.
  Launch launch;
  launch.argv = {renderProgram()};
  launch.argv.insert(launch.argv.end(), movie.begin(), movie.end());
  launch.argv.push_back("--list-frames");
  launch.env = environmentWith({});
  launch.out = "../list.out";
  Child list(spawn(launch));
  ASSERT_EQ(list.wait(60000), 0);
  std::string lines = readFile("../list.out");
  size_t at = 0;
  for (int k = 1; k < 9; ++k) at = lines.find('\n', at) + 1;
  std::string line = lines.substr(at, lines.find('\n', at) - at);  // frame 9
  ASSERT_EQ(line.rfind("9 ", 0), 0u) << line;
  std::string view = line.substr(2, line.rfind(' ') - 2);
  EXPECT_GT(view.size(), 200u) << "a frame 1e-200 or so wide needs its digits: " << view;
  ASSERT_EQ(render({"--view", view, "--limit", "1000", "--colours", "sine", "--size", "32x24",
                    "frame9.png"})
                .status,
            0);
  Png listed = readPng("frame9.png"), frame = readPng("f09.png");
  EXPECT_EQ(differenceOf(frame, listed.pixels, listed.width, listed.height), "");
}

// Views that are no views are refused in one line, status 2, nothing
// written: numbers that do not read, a width of nothing or below it, NaN
// or infinity, and more digits than can be worked with.
TEST(DeepOptions, AMalformedViewIsRefusedInOneLine) {
  PosterDir dir;
  const std::string tooLong = "0." + std::string(100001, '1');
  const std::vector<std::vector<std::string>> REFUSED = {
      {"--at", "0,1"},          {"--at", "0,1,0"},       {"--at", "0,1,-1e-10"},
      {"--at", "0,1,nan"},      {"--at", "0,inf,1e-10"}, {"--at", "0,1,1e-10,2"},
      {"--at", "0x1p3,1,1e-9"}, {"--at", "0,1,1e-999999"}, {"--at", "0,1," + tooLong},
      {"--view", "1,2,3"},      {"--view", "1,2,3,4e"},  {"--view", "-2,1,-1,1.2.3"},
  };
  for (const std::vector<std::string>& refused : REFUSED) {
    SCOPED_TRACE(refused[0] + " " + refused[1].substr(0, 40));
    std::vector<std::string> args = refused;
    args.push_back("p.png");
    Outcome run = render(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("quendrik-render: " + refused[0] + " ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err.substr(0, 200);
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

}  // namespace
