// quendrik-render's movies, the real binary, judged by its files: the
// frames it lists are the path's, each PNG frame is the poster of its
// listed view, ranges rendered apart make the movie that one run makes and
// are kept when a run resumes, files of other movies are never replaced
// unasked, every refusal leaves nothing, and the join of frames checks them
// all before it encodes.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "movie/path.h"
#include "poster_support.h"

namespace {

// quendrik-render with `args`, its standard output kept (--list-frames
// prints there).
struct Listed {
  int status;
  std::string out, err;
};

Listed run(const std::vector<std::string>& args) {
  Launch launch;
  launch.argv = {renderProgram()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = environmentWith({});
  launch.out = "../run.out";
  launch.err = "../run.err";
  Child child(spawn(launch));
  int status = child.wait(600000);
  return {status, readFile("../run.out"), readFile("../run.err")};
}

std::string frameLine(uint32_t k, const ViewRecord& v) {
  char line[256];
  snprintf(line, sizeof line, "%u %.17g,%.17g,%.17g,%.17g %u\n", k, v.bounds.xMin, v.bounds.xMax,
           v.bounds.yMin, v.bounds.yMax, v.limit);
  return line;
}

ViewRecord record(const ViewBounds& b, uint32_t limit, Picture picture) {
  if (picture == Picture::cubic) return {b, limit, Iteration::cubic, Colouring::cubicTable};
  return {b, limit, Iteration::quadratic,
          picture == Picture::smooth ? Colouring::smoothGrey : Colouring::threeSine};
}

// A small movie: its keyframes as the command line gives them (of one
// limit: the path's own tests try limits that change).
struct SmallMovie {
  std::vector<ViewRecord> keys;
  Picture picture;
  uint32_t seconds, fps;

  std::vector<std::string> args() const {
    std::vector<std::string> a = {"--movie"};
    // --limit applies to every keyframe before it: one for all.
    for (const ViewRecord& k : keys) a.insert(a.end(), {"--view", viewText(k.bounds)});
    a.insert(a.end(), {"--limit", std::to_string(keys.back().limit)});
    for (const std::string& o : pictureOptions(picture)) a.push_back(o);
    a.insert(a.end(), {"--seconds", std::to_string(seconds), "--fps", std::to_string(fps)});
    return a;
  }
  uint32_t frames() const { return seconds * fps; }
};

// A zoom, a pan and a half turn (a leftward drag's rectangle).
const SmallMovie TWO_KEYS{{record(START, 800, Picture::smooth), record(BOUNDARY, 800, Picture::smooth)},
                          Picture::smooth, 1, 9};
const SmallMovie THREE_KEYS{{record(START, 300, Picture::threeSine),
                             record({-1.5, 1.5, -0.5, 1.5}, 300, Picture::threeSine),
                             record({0.1, -0.2, 0.0, 0.2}, 300, Picture::threeSine)},
                            Picture::threeSine, 1, 12};

// The views --list-frames prints are the path's, frame by frame, and its
// first and last frames the first and last keyframes.
TEST(Movies, ListedFramesAreThePathsViewsAndTheEndsAreTheKeyframes) {
  PosterDir dir;
  for (const SmallMovie* movie : {&TWO_KEYS, &THREE_KEYS}) {
    SCOPED_TRACE(std::to_string(movie->keys.size()) + " keyframes");
    std::vector<std::string> args = movie->args();
    args.push_back("--list-frames");
    Listed listed = run(args);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    MoviePath path;
    char why[256] = "";
    ASSERT_TRUE(planMovie(movie->keys, movie->frames(), path, why, sizeof why)) << why;
    std::string want;
    for (uint32_t k = 1; k <= movie->frames(); ++k) want += frameLine(k, movieFrame(path, k));
    EXPECT_EQ(listed.out, want);
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n') + 1), frameLine(1, movie->keys.front()));
    EXPECT_NE(listed.out.find(frameLine(movie->frames(), movie->keys.back())), std::string::npos);
    // A range lists those frames alone; OUT is not needed and not made.
    args.insert(args.end(), {"--frames", "2-3", "f%d.png"});
    Listed range = run(args);
    ASSERT_EQ(range.status, 0) << range.err;
    EXPECT_EQ(range.out, frameLine(2, movieFrame(path, 2)) + frameLine(3, movieFrame(path, 3)));
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

// The views of frames first..last as --list-frames gives them.
std::vector<ViewRecord> listedViews(const SmallMovie& movie, const ViewRecord& like) {
  std::vector<std::string> args = movie.args();
  args.push_back("--list-frames");
  Listed listed = run(args);
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::vector<ViewRecord> views;
  for (size_t at = 0; at < listed.out.size();) {
    size_t end = listed.out.find('\n', at);
    ViewRecord v = like;
    unsigned k = 0;
    char bounds[200] = "";
    if (sscanf(listed.out.substr(at, end - at).c_str(), "%u %199s %u", &k, bounds, &v.limit) != 3 ||
        !parseBounds(bounds, v.bounds)) {
      ADD_FAILURE() << "a line that does not read: " << listed.out.substr(at, end - at);
      break;
    }
    views.push_back(v);
    at = end + 1;
  }
  return views;
}

std::string framePng(uint32_t k) {
  char name[32];
  snprintf(name, sizeof name, "f%03u.png", k);
  return name;
}

// Frame k of the small movie against the plain loops' poster of its
// listed view, and its texts: the poster's, its place and the movie's.
void expectFrame(const SmallMovie& movie, const std::vector<ViewRecord>& views, uint32_t k,
                 uint32_t width, uint32_t height, const std::string& movieText) {
  SCOPED_TRACE("frame " + std::to_string(k));
  Png got = readPng(framePng(k));
  ASSERT_EQ(got.why, "");
  const ViewRecord& v = views[k - 1];
  Surface want = referenceOf(movie.picture, v.bounds, v.limit, width, height);
  EXPECT_EQ(differenceOf(got, want.get()), "");
  EXPECT_EQ(got.texts["quendrik.view"], viewText(v.bounds));
  EXPECT_EQ(got.texts["quendrik.limit"], std::to_string(v.limit));
  EXPECT_EQ(got.texts["quendrik.frame"],
            std::to_string(k) + " of " + std::to_string(movie.frames()));
  EXPECT_EQ(got.texts["quendrik.movie"], movieText);
}

TEST(Movies, EachPngFrameIsThePosterOfItsListedViewAndLikeOfOneIsIt) {
  PosterDir dir;
  for (const SmallMovie* movie : {&TWO_KEYS, &THREE_KEYS}) {
    std::vector<ViewRecord> views = listedViews(*movie, movie->keys[0]);
    ASSERT_EQ(views.size(), movie->frames());
    std::vector<std::string> args = movie->args();
    args.insert(args.end(), {"--size", "33x21", "--force", "f%03d.png"});
    Outcome made = render(args);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    std::string movieText = readPng(framePng(1)).texts["quendrik.movie"];
    EXPECT_NE(movieText.find("size 33x21 samples 1 fps " + std::to_string(movie->fps) +
                             " frames " + std::to_string(movie->frames())),
              std::string::npos)
        << movieText;
    for (uint32_t k = 1; k <= movie->frames(); ++k) expectFrame(*movie, views, k, 33, 21, movieText);
    // --like of a frame is that frame's poster again.
    uint32_t middle = movie->frames() / 2;
    Outcome again = render({"--like", framePng(middle), "--force", "again.png"});
    ASSERT_EQ(again.status, 0) << again.err;
    const ViewRecord& v = views[middle - 1];
    Surface want = referenceOf(movie->picture, v.bounds, v.limit, 33, 21);
    EXPECT_EQ(differenceOf(readPng("again.png"), want.get()), "");
  }
}

struct FileId {
  ino_t inode;
  timespec modified;
};

FileId idOf(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
  return {st.st_ino, st.st_mtim};
}

bool sameFile(const FileId& a, const FileId& b) {
  return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

// Ranges are jobs of their own; a run of the whole movie afterwards keeps
// every frame already there, untouched, and draws only the missing ones.
TEST(Movies, RangesRenderedApartAreKeptWhenTheWholeMovieRuns) {
  PosterDir dir;
  const SmallMovie& movie = THREE_KEYS;
  std::vector<ViewRecord> views = listedViews(movie, movie.keys[0]);
  std::vector<std::string> args = movie.args();
  args.insert(args.end(), {"--size", "24x18", "--samples", "2"});
  for (const char* range : {"1-3", "7-7", "9-12"}) {
    std::vector<std::string> part = args;
    part.insert(part.end(), {"--frames", range, "f%03d.png"});
    Outcome made = render(part);
    ASSERT_EQ(made.status, 0) << range << ": " << made.err;
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"f001.png", "f002.png", "f003.png", "f007.png",
                                                 "f009.png", "f010.png", "f011.png",
                                                 "f012.png"}));
  std::vector<FileId> before;
  for (uint32_t k : {1, 2, 3, 7, 9, 10, 11, 12}) before.push_back(idOf(framePng(k)));
  args.push_back("f%03d.png");
  Outcome whole = render(args);
  ASSERT_EQ(whole.status, 0) << whole.err;
  size_t i = 0;
  for (uint32_t k : {1, 2, 3, 7, 9, 10, 11, 12}) {
    EXPECT_TRUE(sameFile(idOf(framePng(k)), before[i++])) << "frame " << k << " drawn again";
  }
  std::string movieText = readPng(framePng(1)).texts["quendrik.movie"];
  for (uint32_t k = 1; k <= movie.frames(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    Png got = readPng(framePng(k));
    const ViewRecord& v = views[k - 1];
    std::vector<uint32_t> want = averagedReference(movie.picture, v.bounds, v.limit, 24, 18, 2);
    EXPECT_EQ(differenceOf(got, want, 24, 18), "");
    EXPECT_EQ(got.texts["quendrik.movie"], movieText);
  }
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
}

// A file under a frame's name that is not that frame of this movie (of
// another movie, another frame's, not a PNG), or is that frame damaged
// (cut short, a byte changed), is refused without --force and said to be
// which, nothing replaced and nothing drawn after it; with --force it is
// replaced by the frame.
TEST(Movies, AFileThatIsNotThisFrameIsReplacedOnlyWithForce) {
  PosterDir dir;
  const SmallMovie& movie = TWO_KEYS;
  std::vector<ViewRecord> views = listedViews(movie, movie.keys[0]);
  std::vector<std::string> args = movie.args();
  args.insert(args.end(), {"--size", "16x12", "f%03d.png"});
  ASSERT_EQ(render(args).status, 0);
  const std::string whole = readFile(framePng(2));
  struct Foreign {
    const char* what;
    std::function<void()> make;
    const char* said;  // after "f002.png: "
  };
  const char* NOT_OURS = "not a frame of this movie (--force replaces it)";
  const char* DAMAGED = "a damaged frame of this movie (--force replaces it)";
  std::vector<std::string> other = args;
  other.insert(other.end() - 1, {"--limit", "201", "--force"});
  // A byte of the image data changed: its checksum no longer holds.
  std::string flipped = whole;
  size_t data = flipped.find("IDAT");
  ASSERT_NE(data, std::string::npos);
  flipped[data + 10] = static_cast<char>(flipped[data + 10] ^ 0x55);
  const Foreign FOREIGN[] = {
      {"another movie's frame 2", [&] { ASSERT_EQ(render(other).status, 0); }, NOT_OURS},
      {"frame 3 in frame 2's place", [&] { writeFile(framePng(2), readFile(framePng(3))); },
       NOT_OURS},
      {"frame 2 cut short", [&] { writeFile(framePng(2), whole.substr(0, whole.size() - 20)); },
       DAMAGED},
      {"frame 2 cut short in its pixels",
       [&] { writeFile(framePng(2), whole.substr(0, data + 12)); }, DAMAGED},
      {"frame 2 with a byte of its pixels changed", [&] { writeFile(framePng(2), flipped); },
       DAMAGED},
      {"a poster", [&] {
         ASSERT_EQ(render({"--size", "16x12", "--force", framePng(2)}).status, 0);
       }, NOT_OURS},
      {"text", [&] { writeFile(framePng(2), "not a picture"); }, NOT_OURS},
  };
  for (const Foreign& f : FOREIGN) {
    SCOPED_TRACE(f.what);
    for (uint32_t k = 1; k <= movie.frames(); ++k) std::remove(framePng(k).c_str());
    ASSERT_EQ(render(args).status, 0);
    f.make();
    for (uint32_t k = 1; k <= movie.frames(); ++k) {
      if (k != 2) std::remove(framePng(k).c_str());
    }
    const std::string foreign = readFile(framePng(2));
    Outcome refused = render(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, std::string("quendrik-render: f002.png: ") + f.said + "\n");
    EXPECT_EQ(readFile(framePng(2)), foreign);
    EXPECT_EQ(listing(), (std::vector<std::string>{"f001.png", "f002.png"}))
        << "frame 1 drawn, nothing after the refusal";
    std::vector<std::string> forced = args;
    forced.insert(forced.begin(), "--force");
    Outcome replaced = render(forced);
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    std::string movieText = readPng(framePng(1)).texts["quendrik.movie"];
    for (uint32_t k = 1; k <= movie.frames(); ++k) expectFrame(movie, views, k, 16, 12, movieText);
  }
}

// A refused command line writes nothing, whatever it would have written.
TEST(Movies, EachRefusalIsOneLineWithStatusTwoAndWritesNothing) {
  const std::vector<std::vector<std::string>> REFUSED = {
      {"--movie", "--view", "-2,1,-1,1", "m.mkv"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "--seconds", "0", "f%d.png"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "--fps", "0", "m.mp4"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "--view", "0,2,0,2", "--seconds",
       "1", "--fps", "2", "f%d.png"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "--frames", "300-301", "f%d.png"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "--frames", "1-2", "m.mkv"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "--band", "1/2", "f%d.png"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "--size", "33x20", "m.mp4"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "--size", "16386x16", "m.mp4"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "--size", "16384x16384", "m.mkv"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "m.avi"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "f%d%d.png"},
      {"--movie", "--view", "-2,1,-1,1", "--view", "0,1,0,1", "f%x.png"},
      {"--seconds", "2", "p.png"},
      {"p.mkv"},
  };
  PosterDir dir;
  for (const std::vector<std::string>& args : REFUSED) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    Outcome refused = render(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.rfind("quendrik-render: ", 0), 0u) << refused.err;
    EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << "one line: " << refused.err;
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

// The join checks every frame before it encodes: a missing, repeated or
// misplaced frame (the file out of place named, not the frame it copies),
// a frame of another movie and a file that is no frame are each named in
// one line, and no movie is written.
TEST(Movies, TheJoinRefusesFramesThatAreNotOneMovieWhole) {
  PosterDir dir;
  std::vector<std::string> args = TWO_KEYS.args();
  args.insert(args.end(), {"--size", "16x12", "f%03d.png"});
  ASSERT_EQ(render(args).status, 0);
  std::vector<std::string> other = TWO_KEYS.args();
  other.insert(other.end(), {"--size", "16x12", "--limit", "201", "o%03d.png"});
  ASSERT_EQ(render(other).status, 0);
  ASSERT_EQ(render({"--size", "16x12", "poster.png"}).status, 0);
  writeFile("text.png", "not a picture");
  // A frame's texts on a picture of another kind.
  const Png frame5 = readPng(framePng(5));
  ASSERT_TRUE(writePng("rgba.png", 16, 12, frame5.texts, 4));
  std::vector<std::string> all;
  for (uint32_t k = 1; k <= 9; ++k) all.push_back(framePng(k));
  auto without = [&](uint32_t k) {
    std::vector<std::string> frames = all;
    frames.erase(frames.begin() + (k - 1));
    return frames;
  };
  auto with = [&](uint32_t at, const std::string& name) {
    std::vector<std::string> frames = all;
    frames[at - 1] = name;
    return frames;
  };
  auto plus = [&](const std::string& name) {
    std::vector<std::string> frames = all;
    frames.push_back(name);
    return frames;
  };
  writeFile("copy6.png", readFile(framePng(6)));
  struct JoinCase {
    std::vector<std::string> frames;
    std::string line;
  };
  const std::string notAFrame =
      ": not a frame of a movie (no quendrik.movie and quendrik.frame texts that read as one)";
  const JoinCase CASES[] = {
      {without(5), "frame 5 of 9 missing"},
      {without(9), "frame 9 of 9 missing"},
      {without(1), "frame 1 of 9 missing"},
      {with(4, framePng(3)),
       "f003.png: frame 3 of 9 repeated, given in place 4 (frames go in order)"},
      {with(9, framePng(1)),
       "f001.png: frame 1 of 9 repeated, given in place 9 (frames go in order)"},
      // A copy of frame 6 standing as frame 5: the copy is out of place,
      // not frame 6.
      {with(5, "copy6.png"),
       "copy6.png: frame 6 of 9 repeated, given in place 5 (frames go in order)"},
      {plus(framePng(3)), "f003.png: frame 3 of 9 repeated"},
      {with(5, "o005.png"), "o005.png: a frame of another movie than f001.png"},
      {with(1, "o001.png"), "f002.png: a frame of another movie than o001.png"},
      {with(3, "poster.png"), "poster.png" + notAFrame},
      {with(7, "text.png"), "text.png: not a PNG file"},
      {with(5, "rgba.png"), "rgba.png: not an 8-bit RGB PNG as quendrik-render writes"},
      {with(2, "gone.png"), "gone.png: " + std::string(strerror(ENOENT))},
  };
  for (const JoinCase& c : CASES) {
    SCOPED_TRACE(c.line);
    for (const char* movie : {"whole.mkv", "whole.mp4"}) {
      std::vector<std::string> join = {"--join", movie};
      join.insert(join.end(), c.frames.begin(), c.frames.end());
      Outcome refused = render(join);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.err, "quendrik-render: " + c.line + "\n");
      EXPECT_FALSE(fileExists(movie));
      EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    }
  }
  // Frames swapped: all there, each once, but out of order.
  std::vector<std::string> swapped = all;
  std::swap(swapped[3], swapped[4]);
  swapped.insert(swapped.begin(), {"--join", "whole.mkv"});
  Outcome refused = render(swapped);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quendrik-render: f005.png: frame 5 of 9 given in place 4 (frames go in "
                         "order)\n");
  EXPECT_FALSE(fileExists("whole.mkv"));
}

// A signal mid-movie ends the run at once with 128 + its number and
// leaves no temporary file: the movie file's, or the PNG frame's being
// drawn; the frames put in place before it stay, whole, for the next run
// to keep. Every signal that ends a poster ends a run of frames, before
// its first frame is in place and after.
TEST(Movies, ASignalMidMovieEndsItAndLeavesNothingHalfWritten) {
  const std::string KEPT = "; the frames finished are kept, and the next run renders the rest\n";
  struct Stopped {
    const char* out;
    int signal;
    bool afterAFrame;  // sent once frame 1 is in place, while frame 2 is drawn
    std::string says;
  } runs[] = {
      {"big.mkv", SIGINT, false, "quendrik-render: interrupted; no movie written\n"},
      {"big.mp4", SIGTERM, true, "quendrik-render: terminated; no movie written\n"},
      {"f%03d.png", SIGINT, false, "quendrik-render: interrupted" + KEPT},
      {"f%03d.png", SIGINT, true, "quendrik-render: interrupted" + KEPT},
      {"f%03d.png", SIGTERM, true, "quendrik-render: terminated" + KEPT},
      {"f%03d.png", SIGHUP, true, "quendrik-render: terminated" + KEPT},
  };
  for (const Stopped& run : runs) {
    SCOPED_TRACE(std::string(run.out) + ", signal " + std::to_string(run.signal) +
                 (run.afterAFrame ? " after a frame" : ""));
    PosterDir dir;
    Launch launch;
    launch.argv = {renderProgram(), "--movie", "--view", viewText(BOUNDARY), "--view",
                   "-0.7455,-0.7445,0.1,0.10075", "--limit", "20000", "--size", "3000x2250",
                   "--seconds", "1", "--fps", "3", run.out};
    launch.env = environmentWith({});
    launch.err = "../render.err";
    Child child(spawn(launch));
    bool movieFile = std::string(run.out).ends_with(".mkv") || std::string(run.out).ends_with(".mp4");
    auto drawing = [&] {
      if (!run.afterAFrame) return !temporaryFiles().empty();
      // A movie file's frames are in it, not beside it: its second frame is
      // being drawn once the first has been handed to the encoder, a while
      // after the file was opened.
      if (movieFile) return !temporaryFiles().empty() && (pauseMs(3000), true);
      return fileExists("f001.png") && !temporaryFiles().empty();
    };
    ASSERT_TRUE(waitUntil(drawing, 60000));
    if (!run.afterAFrame) pauseMs(300);
    kill(child.pid, run.signal);
    EXPECT_EQ(child.wait(20000), 128 + run.signal);
    EXPECT_EQ(readFile("../render.err"), run.says);
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    std::vector<std::string> left = run.afterAFrame && !movieFile
                                        ? std::vector<std::string>{"f001.png"}
                                        : std::vector<std::string>{};
    EXPECT_EQ(listing(), left);
    if (!left.empty()) {
      Png frame = readPng("f001.png");
      EXPECT_EQ(frame.why, "");
      EXPECT_EQ(frame.texts["quendrik.frame"], "1 of 3");
    }
  }
}

// A frame that another run puts in place while this one draws it (two
// ranges that overlap, run at once) is kept, and the run goes on; a file
// of anything else that comes under a frame's name meanwhile stays, and
// the run ends (status 1), unless --force replaces it. The name shim makes
// the file come as the frame is flushed, every time.
TEST(Movies, AFrameThatComesMeanwhileIsKeptAndAnythingElseStays) {
  const SmallMovie& movie = TWO_KEYS;
  std::vector<ViewRecord> views = listedViews(movie, movie.keys[0]);
  struct Came {
    const char* with;  // the name shim's QUENDRIK_RACE_WITH
    bool force;
    int status;
    const char* said;
  } CASES[] = {
      {"copy", false, 0, ""},
      {"text", false, 1, "quendrik-render: f002.png: the file exists (--force replaces it)\n"},
      {"text", true, 0, ""},
  };
  for (const Came& c : CASES) {
    SCOPED_TRACE(std::string(c.with) + (c.force ? ", --force" : ""));
    PosterDir dir;
    std::vector<std::string> args = movie.args();
    if (c.force) args.push_back("--force");
    args.insert(args.end(), {"--size", "16x12", "f%03d.png"});
    Outcome run = render(args, {.env = {std::string("LD_PRELOAD=") + QUENDRIK_NAME_RACE_SHIM,
                                        "QUENDRIK_RACE_NAME=f002.png",
                                        std::string("QUENDRIK_RACE_WITH=") + c.with}});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.said);
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    if (c.status != 0) {
      EXPECT_EQ(readFile(framePng(2)), "came meanwhile");
      EXPECT_EQ(listing(), (std::vector<std::string>{"f001.png", "f002.png"}))
          << "nothing drawn after the frame that could not be put in place";
      continue;
    }
    std::string movieText = readPng(framePng(1)).texts["quendrik.movie"];
    for (uint32_t k = 1; k <= movie.frames(); ++k) expectFrame(movie, views, k, 16, 12, movieText);
  }
}

// Two runs of ranges that overlap, at once on one folder: both end well,
// and every frame is whole and its own, whichever run put it in place.
TEST(Movies, TwoRangesThatOverlapRunAtOnce) {
  PosterDir dir;
  const SmallMovie& movie = THREE_KEYS;
  std::vector<ViewRecord> views = listedViews(movie, movie.keys[0]);
  auto start = [&](const char* range) {
    Launch launch;
    launch.argv = {renderProgram()};
    for (const std::string& a : movie.args()) launch.argv.push_back(a);
    launch.argv.insert(launch.argv.end(), {"--size", "64x48", "--frames", range, "f%03d.png"});
    launch.env = environmentWith({});
    launch.err = std::string("../run") + range + ".err";
    return spawn(launch);
  };
  Child first(start("1-9")), second(start("4-12"));
  EXPECT_EQ(first.wait(120000), 0) << readFile("../run1-9.err");
  EXPECT_EQ(second.wait(120000), 0) << readFile("../run4-12.err");
  std::string movieText = readPng(framePng(1)).texts["quendrik.movie"];
  for (uint32_t k = 1; k <= movie.frames(); ++k) expectFrame(movie, views, k, 64, 48, movieText);
  EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
}

}  // namespace
