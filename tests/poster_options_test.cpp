// quendrik-render's command line and texts in process: the edges of each
// option's values, the rules between options that only the whole command
// line tells, and the size, samples and place a poster's texts carry.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "config.h"
#include "driver/options.h"
#include "poster/poster.h"
#include "poster/texts.h"

namespace {

// A command line that is taken, and what it sets.
struct TakenCase {
  std::vector<std::string> args;
  uint32_t width, height;
  uint32_t samples;
  uint32_t band, bands;
  Iteration iteration;
  Colouring colouring;
};

const TakenCase TAKEN[] = {
    // Each side from SIDE_MIN to SIDE_MAX.
    {{"--size", "2x2"}, 2, 2, 1, 1, 1, Iteration::quadratic, Colouring::smoothGrey},
    {{"--size", "1000000x2"}, SIDE_MAX, 2, 1, 1, 1, Iteration::quadratic, Colouring::smoothGrey},
    {{"--size", "2x1000000"}, 2, SIDE_MAX, 1, 1, 1, Iteration::quadratic, Colouring::smoothGrey},
    // As many bands as rows, the last band and the first.
    {{"--size", "9x5", "--band", "5/5"}, 9, 5, 1, 5, 5, Iteration::quadratic, Colouring::smoothGrey},
    {{"--size", "9x5", "--band", "1/5"}, 9, 5, 1, 1, 5, Iteration::quadratic, Colouring::smoothGrey},
    {{"--band", "2/2"}, WINDOW_WIDTH, WINDOW_HEIGHT, 1, 2, 2, Iteration::quadratic,
     Colouring::smoothGrey},
    // Samples from 1 to SAMPLES_MAX.
    {{"--samples", "16"}, WINDOW_WIDTH, WINDOW_HEIGHT, SAMPLES_MAX, 1, 1, Iteration::quadratic,
     Colouring::smoothGrey},
    {{"--samples", "1"}, WINDOW_WIDTH, WINDOW_HEIGHT, 1, 1, 1, Iteration::quadratic,
     Colouring::smoothGrey},
    // Of --colours and --cubic, the later one wins: --colours is quadratic.
    {{"--cubic", "--colours", "sine"}, WINDOW_WIDTH, WINDOW_HEIGHT, 1, 1, 1, Iteration::quadratic,
     Colouring::threeSine},
    {{"--cubic", "--colours", "grey"}, WINDOW_WIDTH, WINDOW_HEIGHT, 1, 1, 1, Iteration::quadratic,
     Colouring::smoothGrey},
    {{"--colours", "sine", "--cubic"}, WINDOW_WIDTH, WINDOW_HEIGHT, 1, 1, 1, Iteration::cubic,
     Colouring::cubicTable},
    // A later value overrides an earlier one.
    {{"--size", "2x3", "--size", "7x3", "--samples", "2", "--samples", "3"}, 7, 3, 3, 1, 1,
     Iteration::quadratic, Colouring::smoothGrey},
};

TEST(PosterOptions, TheEdgesOfEachOptionAndTheLaterOfTwoAreTaken) {
  for (const TakenCase& c : TAKEN) {
    std::vector<std::string> args = c.args;
    args.push_back("p.png");
    SCOPED_TRACE(argumentLine(args));
    CommandLine line;
    Request q;
    Poster& o = q.poster;
    std::string err;
    ASSERT_EQ(readLine(line, args, q, err), Outcome::goOn) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.height, c.height);
    EXPECT_EQ(o.samples, c.samples);
    EXPECT_EQ(o.band, c.band);
    EXPECT_EQ(o.bands, c.bands);
    EXPECT_EQ(o.view.iteration, c.iteration);
    EXPECT_EQ(o.view.colouring, c.colouring);
    EXPECT_FALSE(q.join);
    EXPECT_STREQ(o.file, "p.png");
  }
}

// --join takes the options that are no view's (--force, --quiet) and the
// band files after FILE.png.
TEST(PosterOptions, JoinTakesForceAndQuietAndTheBandFiles) {
  CommandLine line;
  Request q;
  Poster& o = q.poster;
  std::string err;
  ASSERT_EQ(readLine(line, {"--join", "--force", "--quiet", "j.png", "a.png", "b.png"}, q, err),
            Outcome::goOn)
      << err;
  EXPECT_TRUE(q.join);
  EXPECT_TRUE(q.force);
  EXPECT_TRUE(o.quiet);
  EXPECT_STREQ(o.file, "j.png");
  ASSERT_EQ(q.inputs.size(), 2u);
  EXPECT_STREQ(q.inputs[0], "a.png");
  EXPECT_STREQ(q.inputs[1], "b.png");
}

// A command line that is refused: one line naming the argument.
struct RefusedCase {
  std::vector<std::string> args;
  std::string named;
};

const RefusedCase REFUSED[] = {
    {{"--size", "8x1", "p.png"}, "--size 8x1"},
    {{"--size", "1x8", "p.png"}, "--size 1x8"},
    {{"--size", "2x1000001", "p.png"}, "--size 2x1000001"},
    {{"--size", "1000001x2", "p.png"}, "--size 1000001x2"},
    {{"--samples", "17", "p.png"}, "--samples 17"},
    {{"--samples", "0", "p.png"}, "--samples 0"},
    {{"--band", "3/2", "p.png"}, "--band 3/2"},
    {{"--band", "0/2", "p.png"}, "--band 0/2"},
    {{"--size", "9x5", "--band", "1/6", "p.png"}, "--band 1/6"},
    {{"--size", "9x2", "--band", "3/3", "p.png"}, "--band 3/3"},
    {{"--join", "--size", "8x8", "j.png", "a.png"}, "--size"},
    {{"--join", "--force", "--samples", "2", "j.png", "a.png"}, "--samples"},
    {{"--join", "j.png"}, "--join"},
};

TEST(PosterOptions, ValuesPastTheEdgesAreRefusedWithOneLineNamingThem) {
  for (const RefusedCase& c : REFUSED) {
    SCOPED_TRACE(argumentLine(c.args));
    CommandLine line;
    Request q;
    std::string err;
    EXPECT_EQ(readLine(line, c.args, q, err), Outcome::refused);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(err.rfind(std::string(PROGRAM) + ": " + c.named, 0), 0u) << err;
  }
}

// The texts a poster carries besides its view, by name.
std::map<std::string, std::string> extraTexts(const Poster& o) {
  PosterTexts t;
  posterTexts(o, t);
  std::map<std::string, std::string> texts;
  for (int i = 0; i < t.count; ++i) texts[t.texts[i].name] = t.texts[i].value;
  return texts;
}

struct TextCase {
  uint32_t width, height;
  uint32_t samples;
  uint32_t band, bands;
  const char* size;
  const char* samplesText;  // null when the poster carries none
  const char* place;        // null when the poster carries none
};

// The whole poster's size, a band's too; the samples when more than one;
// the place of a band of more than one, the first included.
const TextCase TEXTS[] = {
    {23, 37, 1, 1, 1, "23x37", nullptr, nullptr},
    {37, 23, 3, 1, 4, "37x23", "3", "1/4"},
    {2, 1000, 1, 7, 9, "2x1000", nullptr, "7/9"},
    {1000, 2, 16, 2, 2, "1000x2", "16", "2/2"},
};

TEST(PosterTexts, CarryTheWholeSizeTheSamplesAndTheBandsPlace) {
  for (const TextCase& c : TEXTS) {
    SCOPED_TRACE(std::string(c.size) + " band " + std::to_string(c.band) + "/" +
                 std::to_string(c.bands));
    Poster o{};
    o.view = ViewRecord{START, FIRST_LIMIT, Iteration::quadratic, Colouring::smoothGrey};
    o.width = c.width;
    o.height = c.height;
    o.samples = c.samples;
    o.band = c.band;
    o.bands = c.bands;
    std::map<std::string, std::string> texts = extraTexts(o);
    EXPECT_EQ(texts["quendrik.size"], c.size);
    EXPECT_EQ(texts.count("quendrik.samples"), c.samplesText != nullptr ? 1u : 0u);
    if (c.samplesText != nullptr) {
      EXPECT_EQ(texts["quendrik.samples"], c.samplesText);
    }
    EXPECT_EQ(texts.count("quendrik.band"), c.place != nullptr ? 1u : 0u);
    if (c.place != nullptr) {
      EXPECT_EQ(texts["quendrik.band"], c.place);
    }
  }
}

}  // namespace
