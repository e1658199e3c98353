// The view: mapping of pixels to the plane, zoom about a pixel, history,
// and the view record's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "reference.h"
#include "view/record.h"
#include "view/view.h"

namespace {

class ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SDL_Init(0); }
  static void TearDownTestSuite() { SDL_Quit(); }
  FractalView view{START.xMax, START.xMin, START.yMax, START.yMin};
};

void expectBounds(const ViewBounds& got, const ViewBounds& want) {
  EXPECT_EQ(got.xMin, want.xMin);
  EXPECT_EQ(got.xMax, want.xMax);
  EXPECT_EQ(got.yMin, want.yMin);
  EXPECT_EQ(got.yMax, want.yMax);
}

TEST_F(ViewTest, StartsWithTheStartRectangleInItsHistory) {
  EXPECT_EQ(view.width, 800u);
  EXPECT_EQ(view.height, 600u);
  expectBounds(view.bounds, START);
  ASSERT_EQ(view.history.size(), 1u);
  expectBounds(view.history[0], START);
  ASSERT_NE(view.image, nullptr);
  EXPECT_EQ(view.image->w, 800);
  EXPECT_EQ(view.image->h, 600);
  EXPECT_EQ(view.image->format->BytesPerPixel, 4);
  EXPECT_EQ(view.image->format->Rmask, 0x000000FFu);
  EXPECT_EQ(view.image->format->Amask, 0xFF000000u);
  view.updateSteps();
  EXPECT_EQ(view.stepX, 3.0 / 799);
  EXPECT_EQ(view.stepY, 2.0 / 599);
}

TEST_F(ViewTest, MapsPixelsToTheCentresOfTheirSamples) {
  struct Case {
    uint32_t px, py;
    double x, y;
  } cases[] = {
      {0, 0, -2 + 0.5 * (3.0 / 799), 1 - 0.5 * (2.0 / 599)},
      {1, 1, -2 + 0.5 * (3.0 / 799) + 1 * (3.0 / 799), 1 - 0.5 * (2.0 / 599) - 1 * (2.0 / 599)},
      {799, 599, -2 + 0.5 * (3.0 / 799) + 799 * (3.0 / 799),
       1 - 0.5 * (2.0 / 599) - 599 * (2.0 / 599)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view.pixelToX(c.px), c.x) << c.px;
    EXPECT_EQ(view.pixelToY(c.py), c.y) << c.py;
  }
  // Steps are worked out afresh from the bounds, never trusted.
  view.stepX = 99;
  view.stepY = 99;
  EXPECT_EQ(view.pixelToX(0), -2 + 0.5 * (3.0 / 799));
}

TEST_F(ViewTest, ZoomKeepsThePointUnderThePixelAndTakesItsHeightFromTheWidth) {
  ViewBounds first = referenceZoom(START, 400, 300);
  view.zoomAt(400, 300, ZOOM_FACTOR);
  expectBounds(view.bounds, first);
  // The second zoom takes its height from the first one's width (2.4), not
  // from its height (1.92).
  view.zoomAt(400, 300, ZOOM_FACTOR);
  expectBounds(view.bounds, referenceZoom(first, 400, 300));
  EXPECT_EQ(view.history.size(), 1u);
}

TEST_F(ViewTest, ZeroWidthBoundsMapEveryColumnToOnePoint) {
  view.bounds = {0.25, 0.25, -0.5, -0.5};
  for (uint32_t px : {0u, 1u, 400u, 799u}) {
    EXPECT_EQ(view.pixelToX(px), 0.25);
    EXPECT_EQ(view.pixelToY(px), -0.5);
  }
  EXPECT_EQ(view.stepX, 0.0);
  EXPECT_EQ(view.stepY, 0.0);
}

TEST_F(ViewTest, MirroredBoundsRunTheGridBackwards) {
  view.bounds = {1.0, -2.0, 1.0, -1.0};
  EXPECT_EQ(view.pixelToX(0), 1.0 + (-3.0 / 799) * 0.5);
  EXPECT_GT(view.pixelToX(0), view.pixelToX(1));
  EXPECT_LT(view.pixelToY(0), view.pixelToY(1));
}

// The four numbers of a rectangle, every digit kept.
std::string textOf(const ViewBounds& b) {
  char text[128];
  snprintf(text, sizeof text, "%.17g,%.17g,%.17g,%.17g", b.xMin, b.xMax, b.yMin, b.yMax);
  return text;
}

// A button released off the window's left or top edge comes as a negative
// position, and maps by the grid's own formula to a point beyond the edge;
// past the right and bottom edges too. The plain definition, for a
// rectangle and its half-turned and mirrored forms.
TEST_F(ViewTest, PixelsOffTheWindowMapByTheSameFormula) {
  const ViewBounds rectangles[] = {START, {1.0, -2.0, -1.0, 1.0}, {-0.748, -0.742, 0.1035, 0.099}};
  const int32_t columns[] = {-1, -2, -37, -799, -800, -32768, 800, 801, 32767};
  const int32_t rows[] = {-1, -2, -599, -600, -32768, 600, 601, 32767};
  for (const ViewBounds& b : rectangles) {
    SCOPED_TRACE(textOf(b));
    view.bounds = b;
    for (int32_t px : columns) EXPECT_EQ(view.pixelToX(px), referenceColumnX(b, px)) << "column " << px;
    for (int32_t py : rows) EXPECT_EQ(view.pixelToY(py), referenceRowY(b, py)) << "row " << py;
    // The grid itself, further off than any window.
    PixelGrid g = gridFor(b.xMin, b.xMax, b.yMin, b.yMax, WINDOW_WIDTH, WINDOW_HEIGHT);
    for (int64_t j : {int64_t(-1), int64_t(-5000000000)}) {
      EXPECT_EQ(columnX(g, j), referenceColumnX(b, j)) << "column " << j;
      EXPECT_EQ(rowY(g, j), referenceRowY(b, j)) << "row " << j;
    }
  }
}

// Each step shows a rectangle, pushes or pops, and finds the bounds and
// the history's depth it should: a push records what is shown, a pop
// restores the last rectangle recorded, and an empty history changes
// nothing.
TEST_F(ViewTest, HistoryIsAStack) {
  const ViewBounds a{-1, 0, -0.5, 0.5}, b{0, 0.5, 0, 0.25}, elsewhere{9, 9, 9, 9};
  enum Op { push, pop };
  struct Step {
    Op op;
    ViewBounds shown;
    ViewBounds want;
    size_t depth;
  };
  const struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"two pushed, popped past the start",
       {{push, a, a, 2},
        {push, b, b, 3},
        {pop, elsewhere, b, 2},
        {pop, elsewhere, a, 1},
        {pop, elsewhere, START, 0},
        {pop, b, b, 0}}},
      {"a push then a pop leave the bounds and the history as they were",
       {{push, START, START, 2}, {pop, START, START, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FractalView fresh{START.xMax, START.xMin, START.yMax, START.yMin};
    for (const Step& s : c.steps) {
      fresh.bounds = s.shown;
      if (s.op == push) {
        ASSERT_TRUE(fresh.pushHistory());
      } else {
        fresh.popHistory();
      }
      expectBounds(fresh.bounds, s.want);
      EXPECT_EQ(fresh.history.size(), s.depth);
    }
  }
}

// The readable line shows each number in the fewest digits that read back
// to the same double (0.1, not 0.10000000000000001), all 17 where they are
// needed; the exact fields keep %.17g. Every number read back from the
// line is the same double, bit for bit, negative zero included.
TEST(ViewRecordText, TheReadableLineShowsTheShortestNumbersThatReadBackExactly) {
  const double third = 1.0 / 3, tiny = std::numeric_limits<double>::denorm_min(),
               largest = std::numeric_limits<double>::max();
  const struct Case {
    ViewBounds bounds;
    const char* texts[4];
  } cases[] = {
      {START, {"-2", "1", "-1", "1"}},
      {{0.1, -2, -0.748, third}, {"0.1", "-2", "-0.748", "0.3333333333333333"}},
      // A view 1e-15 wide and tall, as deep zooms reach.
      {{-0.748, -0.748 + 1e-15, 0.099, 0.099 + 1e-15},
       {"-0.748", "-0.747999999999999", "0.099", "0.099000000000001"}},
      {{1e-15, 0.1 + 0.2, -0.74801234567891234, 0.0990000000000001},
       {"1e-15", "0.30000000000000004", "-0.7480123456789124", "0.0990000000000001"}},
      {{-0.0, 0.0, tiny, largest}, {"-0", "0", "5e-324", "1.7976931348623157e+308"}},
      {{-largest, -tiny, 1, -0.0}, {"-1.7976931348623157e+308", "-5e-324", "1", "-0"}},
  };
  for (const Case& c : cases) {
    const double values[4] = {c.bounds.xMin, c.bounds.xMax, c.bounds.yMin, c.bounds.yMax};
    SCOPED_TRACE(std::string(c.texts[0]) + " " + c.texts[1] + " " + c.texts[2] + " " +
                 c.texts[3]);
    ViewRecord record{c.bounds, 777, Iteration::quadratic, Colouring::threeSine};
    char line[512];
    describeView(record, line, sizeof line);
    EXPECT_EQ(std::string(line), std::string("Quendrik view: x from ") + c.texts[0] + " to " +
                                     c.texts[1] + ", y from " + c.texts[2] + " to " + c.texts[3] +
                                     ", limit 777, quadratic, sine colours");
    const char* at = line;
    for (int i = 0; i < 4; ++i) {
      at = strstr(at, i % 2 == 0 ? "from " : "to ");
      ASSERT_NE(at, nullptr) << line;
      at = strchr(at, ' ') + 1;
      char* end = nullptr;
      double back = strtod(at, &end);
      ASSERT_NE(end, at) << line;
      EXPECT_EQ(memcmp(&back, &values[i], sizeof back), 0)
          << "number " << i << " reads back as " << back << " in " << line;
      at = end;
    }
    // The exact fields are not shortened.
    ViewField fields[VIEW_FIELDS];
    viewFields(record, fields);
    char exact[128];
    snprintf(exact, sizeof exact, "%.17g,%.17g,%.17g,%.17g", values[0], values[1], values[2],
             values[3]);
    EXPECT_STREQ(fields[0].value, exact);
  }
}

// Every field written by viewFields reads back into the same record: the
// bounds bit for bit, the limits at both ends of their range, both
// iterations with their colourings.
TEST(ViewRecordText, EveryFieldReadsBackToTheRecordItWasWrittenFrom) {
  const double third = 1.0 / 3, tiny = std::numeric_limits<double>::denorm_min();
  const ViewRecord records[] = {
      {START, 1, Iteration::quadratic, Colouring::smoothGrey},
      {{0.1, -2, -0.748, third}, 4294967295u, Iteration::cubic, Colouring::cubicTable},
      {{-0.0, tiny, -1e300, 1e-15}, 4294967294u, Iteration::quadratic, Colouring::threeSine},
      {{1, -2, 1, -1}, 250, Iteration::cubic, Colouring::cubicTable},
  };
  for (const ViewRecord& want : records) {
    ViewField fields[VIEW_FIELDS];
    viewFields(want, fields);
    SCOPED_TRACE(std::string(fields[0].value) + " " + fields[1].value + " " + fields[2].value +
                 " " + fields[3].value);
    // Read into a record that differs from it in every field.
    ViewRecord got{{9, 9, 9, 9}, 7,
                   want.iteration == Iteration::cubic ? Iteration::quadratic : Iteration::cubic,
                   want.colouring == Colouring::threeSine ? Colouring::smoothGrey
                                                          : Colouring::threeSine};
    for (const ViewField& f : fields) EXPECT_TRUE(readViewField(f.name, f.value, got)) << f.name;
    EXPECT_EQ(memcmp(&got.bounds, &want.bounds, sizeof got.bounds), 0) << textOf(got.bounds);
    EXPECT_EQ(got.limit, want.limit);
    EXPECT_EQ(got.iteration, want.iteration);
    EXPECT_EQ(got.colouring, want.colouring);
  }
}

// The limits a record may carry: 1 to 4294967295, whole, and nothing else;
// a limit that does not read leaves the record's as it was.
TEST(ViewRecordText, LimitsReadFromOneTo4294967295AndNothingElse) {
  const struct Case {
    const char* text;
    bool reads;
    uint32_t limit;
  } cases[] = {
      {"1", true, 1},          {"4294967295", true, 4294967295u}, {"4294967294", true, 4294967294u},
      {"0004294967", true, 4294967u}, {"0", false, 0},                  {"4294967296", false, 0},
      {"9999999999", false, 0}, {"18446744073709551617", false, 0}, {"+5", false, 0},
      {"5 ", false, 0},         {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    ViewRecord r{START, 77, Iteration::quadratic, Colouring::smoothGrey};
    EXPECT_EQ(readViewField("limit", c.text, r), c.reads);
    EXPECT_EQ(r.limit, c.reads ? c.limit : 77u);
  }
}

}  // namespace
