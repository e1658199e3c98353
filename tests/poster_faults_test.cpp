// quendrik-render, the real binary, at the edges of what it takes and
// where its pieces meet: a poster 2 rows tall and as many bands as rows,
// the later of two picture options, the size each poster carries and
// --like reads back, the places of the bands --join is given, and a file
// that comes under the poster's name while it is drawn, on a local folder
// and on exFAT, or as the name is reserved there. Black-box: only the
// program's files and lines are judged.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "poster_support.h"

namespace {

std::string argumentLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += "'" + a + "' ";
  return line;
}

// The rows `first` to `first + rows - 1` of a picture of width x height.
std::vector<uint32_t> rowsOf(const SDL_Surface* picture, uint32_t first, uint32_t rows) {
  std::vector<uint32_t> pixels;
  for (uint32_t y = first; y < first + rows; ++y) {
    for (uint32_t x = 0; x < uint32_t(picture->w); ++x) pixels.push_back(pixelAt(picture, x, y));
  }
  return pixels;
}

// A run that is taken: the picture it must draw, the whole poster's size,
// and the rows of it the file holds (a band's, or all).
struct TakenCase {
  std::vector<std::string> args;
  Picture picture;
  uint32_t width, height;
  uint32_t firstRow, rows;
  const char* band;  // the band text it carries, or null
};

const TakenCase TAKEN[] = {
    // As many bands as rows: each band one row, the last one too.
    {{"--size", "9x5", "--band", "5/5"}, Picture::smooth, 9, 5, 4, 1, "5/5"},
    {{"--size", "9x5", "--band", "1/5"}, Picture::smooth, 9, 5, 0, 1, "1/5"},
    {{"--size", "9x2", "--band", "2/2"}, Picture::smooth, 9, 2, 1, 1, "2/2"},
    // Two rows, the fewest a poster has.
    {{"--size", "2x2"}, Picture::smooth, 2, 2, 0, 2, nullptr},
    // Of --colours and --cubic, the later one wins.
    {{"--cubic", "--colours", "sine", "--size", "9x7"}, Picture::threeSine, 9, 7, 0, 7, nullptr},
    {{"--cubic", "--colours", "grey", "--size", "9x7"}, Picture::smooth, 9, 7, 0, 7, nullptr},
    {{"--colours", "sine", "--cubic", "--size", "9x7"}, Picture::cubic, 9, 7, 0, 7, nullptr},
};

TEST(PosterEdges, RunsAtTheEdgesOfTheOptionsDrawThePlainPicture) {
  PosterDir dir;
  for (const TakenCase& c : TAKEN) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--force", "p.png"});
    SCOPED_TRACE(argumentLine(args));
    Outcome run = render(args);
    ASSERT_EQ(run.status, 0) << run.err;
    Png got = readPng("p.png");
    ASSERT_EQ(got.why, "");
    ASSERT_EQ(got.height, c.rows);
    Surface whole = referenceOf(c.picture, START, FIRST_LIMIT, c.width, c.height);
    EXPECT_EQ(differenceOf(got, rowsOf(whole.get(), c.firstRow, c.rows), c.width, c.rows), "")
        << "rows from " << c.firstRow;
    EXPECT_EQ(got.texts["quendrik.iteration"], c.picture == Picture::cubic ? "cubic" : "quadratic");
    EXPECT_EQ(got.texts["quendrik.size"], std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(got.texts.count("quendrik.band"), c.band != nullptr ? 1u : 0u);
    if (c.band != nullptr) {
      EXPECT_EQ(got.texts["quendrik.band"], c.band);
    }
  }
}

// One row is no poster, and a band must hold a row at least.
struct RefusedCase {
  std::vector<std::string> args;
  std::string named;
};

const RefusedCase REFUSED[] = {
    {{"--size", "8x1", "p.png"}, "--size 8x1"},
    {{"--size", "2x1", "p.png"}, "--size 2x1"},
    {{"--size", "9x5", "--band", "1/6", "p.png"}, "--band 1/6"},
    {{"--size", "9x5", "--band", "6/6", "p.png"}, "--band 6/6"},
    {{"--size", "9x2", "--band", "3/3", "p.png"}, "--band 3/3"},
};

TEST(PosterEdges, ARowOrABandTooFewIsRefusedWithOneLineAndNoFile) {
  PosterDir dir;
  for (const RefusedCase& c : REFUSED) {
    SCOPED_TRACE(argumentLine(c.args));
    Outcome run = render(c.args);
    EXPECT_EQ(run.status, 2);
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

// Each poster carries its whole size as quendrik.size, a band too; --like
// of it with no --size draws a poster of that size, the whole one for a
// band.
struct SizeCase {
  const char* size;
  uint32_t width, height;
  const char* band;  // --band K/N, or null
};

const SizeCase SIZES[] = {
    {"23x37", 23, 37, nullptr}, {"37x23", 37, 23, "3/4"}, {"1000x2", 1000, 2, nullptr},
    {"2x2", 2, 2, "2/2"},       {"2x1000", 2, 1000, "7/9"},
};

TEST(PosterEdges, ThePosterCarriesItsSizeAndLikeDrawsThatSize) {
  PosterDir dir;
  const std::vector<std::string> view = {"--view", viewText(BOUNDARY), "--limit", "300",
                                         "--colours", "sine"};
  for (const SizeCase& c : SIZES) {
    SCOPED_TRACE(std::string(c.size) + (c.band != nullptr ? std::string(" band ") + c.band : ""));
    std::vector<std::string> args = view;
    args.insert(args.end(), {"--force", "--size", c.size});
    if (c.band != nullptr) args.insert(args.end(), {"--band", c.band});
    args.push_back("first.png");
    Outcome first = render(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(readPng("first.png").texts["quendrik.size"], c.size);
    Outcome again = render({"--force", "--like", "first.png", "again.png"});
    ASSERT_EQ(again.status, 0) << again.err;
    Png got = readPng("again.png");
    EXPECT_EQ(got.texts["quendrik.size"], c.size);
    EXPECT_EQ(got.texts.count("quendrik.band"), 0u);
    Surface want = referenceOf(Picture::threeSine, BOUNDARY, 300, c.width, c.height);
    EXPECT_EQ(differenceOf(got, want.get()), "");
  }
}

// Each file given to --join is checked against the others: bands and
// whole posters are never mixed, nor whole posters stacked; a band of the
// same view cut into another number of bands, or of a poster of another
// height or samples, is of another poster; each band goes in its own place
// and is as tall as that place; the line names the first file out of
// place.
TEST(PosterEdges, TheJoinChecksEachFilesPlaceAgainstTheOthers) {
  PosterDir dir;
  for (const char* band : {"1/3", "2/3", "3/3"}) {
    std::string name = std::string("third") + band[0] + ".png";
    ASSERT_EQ(render({"--size", "9x6", "--band", band, name}).status, 0) << name;
  }
  ASSERT_EQ(render({"--size", "9x6", "--band", "3/4", "quarter3.png"}).status, 0);
  ASSERT_EQ(render({"--size", "9x6", "--limit", "7", "other.png"}).status, 0);
  ASSERT_EQ(render({"--size", "9x6", "--limit", "8", "another.png"}).status, 0);
  // Band 3 of posters that differ from the first only in height, or only
  // in samples.
  ASSERT_EQ(render({"--size", "9x7", "--band", "3/3", "taller3.png"}).status, 0);
  ASSERT_EQ(render({"--size", "9x6", "--samples", "2", "--band", "3/3", "sampled3.png"}).status, 0);
  // A band's texts on a grey picture, and on one a row short.
  ASSERT_TRUE(writePng("grey2.png", 9, 2, readPng("third2.png").texts, 1));
  ASSERT_TRUE(writePng("short2.png", 9, 1, readPng("third2.png").texts, 3));
  struct JoinCase {
    std::vector<std::string> files;
    std::string line;
  };
  const JoinCase cases[] = {
      {{"third1.png", "third2.png", "other.png"},
       "other.png: some bands carry their place and some do not (third1.png does)"},
      {{"other.png", "third2.png", "third3.png"},
       "third2.png: some bands carry their place and some do not (other.png does not)"},
      {{"third1.png", "third2.png", "quarter3.png"},
       "quarter3.png: a band of another poster than third1.png"},
      {{"quarter3.png", "third2.png", "third3.png"},
       "third2.png: a band of another poster than quarter3.png"},
      {{"third1.png", "third3.png", "third2.png"},
       "third3.png: band 3/3 given in place 2 (bands go top first)"},
      {{"third1.png", "grey2.png", "third3.png"},
       "grey2.png: not an 8-bit RGB PNG as quendrik-render writes"},
      {{"third1.png", "third2.png", "taller3.png"},
       "taller3.png: a band of another poster than third1.png"},
      {{"third1.png", "third2.png", "sampled3.png"},
       "sampled3.png: a band of another poster than third1.png"},
      {{"third1.png", "short2.png", "third3.png"},
       "short2.png: 9x1, but band 2/3 of a 9x6 poster is 9x2"},
      {{"other.png", "another.png"},
       "other.png: a whole poster, not a band (--join joins the bands of one poster)"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.line);
    expectJoinRefused(c.files, c.line);
  }
}

// Whether the process has stopped (state T in /proc/PID/stat).
bool isStopped(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// The existing file is looked for at the start, and the putting in place
// looks again: a file that comes under the name while the poster is drawn
// stays, status 1, unless --force. The run is stopped while its temporary
// file is there, so that the file comes in between.
void expectAFileThatComesMeanwhileToStayWithoutForce(const std::string& folder) {
  const std::string file = folder.empty() ? "poster.png" : folder + "/poster.png";
  const std::string where = folder.empty() ? "." : folder;
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "no --force");
    Launch launch;
    launch.argv = {renderProgram(), "--size", "2000x1500", "--limit", "1000", "--colours", "sine",
                   file};
    if (force) launch.argv.insert(launch.argv.begin() + 1, "--force");
    launch.env = environmentWith({});
    launch.err = "../render.err";
    Child child(spawn(launch));
    ASSERT_TRUE(waitUntil([&] { return !temporaryFiles(where).empty(); }, 20000));
    kill(child.pid, SIGSTOP);
    ASSERT_TRUE(waitUntil([&] { return isStopped(child.pid); }, 20000));
    ASSERT_EQ(temporaryFiles(where).size(), 1u) << "the poster was in place before the file came";
    writeFile(file, "came meanwhile");
    kill(child.pid, SIGCONT);
    int status = child.wait(120000);
    std::string err = readFile("../render.err");
    if (force) {
      EXPECT_EQ(status, 0) << err;
      Png got = readPng(file);
      EXPECT_EQ(got.why, "");
      EXPECT_EQ(got.width, 2000u);
      EXPECT_EQ(got.height, 1500u);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(err, "quendrik-render: " + file + ": the file exists (--force replaces it)\n");
      EXPECT_EQ(readFile(file), "came meanwhile");
    }
    EXPECT_EQ(temporaryFiles(where), std::vector<std::string>{});
    EXPECT_EQ(listing(where), std::vector<std::string>{"poster.png"});
    std::remove(file.c_str());
  }
}

TEST(PosterEdges, AFileThatComesUnderTheNameMeanwhileStaysWithoutForce) {
  PosterDir dir;
  expectAFileThatComesMeanwhileToStayWithoutForce("");
}

// exFAT has neither rename without replace nor hard links: the name is
// reserved by an exclusive create before the rename, and that create
// refuses the file that came.
TEST(PosterEdges, OnExfatAFileThatComesUnderTheNameMeanwhileStaysWithoutForce) {
  PosterDir dir;
  ExfatMount exfat("drive");
  if (!exfat.mounted) GTEST_SKIP() << exfat.why;
  expectAFileThatComesMeanwhileToStayWithoutForce("drive");
}

// Where the poster can neither be renamed without replacing nor linked into
// place (exFAT through FUSE 2), its name is reserved by an exclusive create
// before the rename: a file that comes under the name just before that (the
// link shim makes one come as the link fails, and makes the rename without
// replacing fail as there) stays, status 1, without --force. A race the
// shim never made fails the test, saying so.
TEST(PosterEdges, OnExfatAFileThatComesAsTheNameIsReservedStays) {
  PosterDir dir;
  ExfatMount exfat("drive");
  if (!exfat.mounted) GTEST_SKIP() << exfat.why;
  Outcome run = render({"--size", "9x7", "drive/poster.png"},
                       {.env = {std::string("LD_PRELOAD=") + QUENDRIK_LINK_RACE_SHIM,
                                "QUENDRIK_LINK_RACE_MARK=../raced"}});
  ASSERT_TRUE(fileExists("../raced"))
      << "the race was never made: the program put the poster in place without trying a hard "
         "link that failed (status "
      << run.status << ", " << run.err << ")";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quendrik-render: drive/poster.png: the file exists (--force replaces it)\n");
  EXPECT_EQ(readFile("drive/poster.png"), "came meanwhile");
  EXPECT_EQ(listing("drive"), std::vector<std::string>{"poster.png"});
}

}  // namespace
