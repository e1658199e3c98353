// The command line, as GNU programs take it (getopt_long): options in the
// order given, a later one overriding an earlier one, --like among them.
// Each option is one row of OPTIONS: its name, argument, help, range and
// setter; --help, getopt's table and the refusals are made from the rows.
// Every rejected argument is one line naming it and why.
#include <getopt.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "config.h"
#include "driver/like.h"
#include "driver/options.h"
#include "movie/formats.h"
#include "movie/frames.h"
#include "movie/path.h"
#include "poster/output.h"
#include "poster/texts.h"

#ifndef QUENDRIK_VERSION
#define QUENDRIK_VERSION "unknown"
#endif

namespace {

// "MOVIE.mp4|MOVIE.mkv|...", the movie files' names as the usage shows them.
std::string movieEndings() {
  std::string names;
  for (const MovieFormatRow& f : MOVIE_FORMATS) names += (names.empty() ? "MOVIE" : "|MOVIE") + std::string(f.ending);
  return names;
}

// "MOVIE.mp4, MOVIE.mkv or MOVIE.webm" (`lastJoin` "or"), as sentences
// name them, or all with commas (",").
std::string movieNames(const char* lastJoin) {
  std::string names;
  const size_t n = std::size(MOVIE_FORMATS);
  for (size_t i = 0; i < n; ++i) {
    bool last = i + 1 == n && strcmp(lastJoin, ",") != 0;
    if (i > 0) names += last ? std::string(" ") + lastJoin + " " : std::string(", ");
    names += std::string("MOVIE") + MOVIE_FORMATS[i].ending;
  }
  return names;
}

// `text` broken into lines of at most `width` columns at its spaces.
std::string wrapped(const std::string& text, size_t width) {
  std::string lines, line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return lines + line;
}

// The usage lines and what the program does, the movie files from
// formats.h's table.
std::string usageHead() {
  std::string movies = movieEndings();
  std::string whats;
  for (const MovieFormatRow& f : MOVIE_FORMATS) whats += std::string(f.what) + ", ";
  return "Usage: quendrik-render [OPTION]... FILE.png\n"
         "  or:  quendrik-render --movie [OPTION]... " + movies + "|FRAME%05d.png\n"
         "  or:  quendrik-render --join [--force] FILE.png BAND.png...\n"
         "  or:  quendrik-render --join [--force] " + movies + " FRAME.png...\n" +
         wrapped("Renders a view of the Mandelbrot set at any size into a PNG file, pixel for "
                 "pixel what the viewer quendrik draws at its own size; with --movie, a zoom "
                 "through keyframes, each frame the poster of its view, into " + whats.substr(0, whats.size() - 2) +
                 " or PNG frames named by a %d for the frame's number.",
                 79) +
         "\n\n";
}

const char USAGE_TAIL[] =
    "\n"
    "A FILE.png of - writes the PNG to standard output (not to a terminal).\n"
    "\n"
    "Exit status: 0 on success, 1 when a file (standard output too) cannot be read\n"
    "or written or is not what it must be, 2 for a rejected argument, 128+N when\n"
    "signal N ended the render (no file is left).\n";

// The column where each option's help starts in --help.
constexpr int HELP_COLUMN = 23;

// Keyframes first..end - 1.
struct KeyGroup {
  size_t first = 0, end = 0;
};

// The keyframes an option sets that sets a keyframe's limit, or its
// iteration and colours: those given since the same option last was, and
// with none given since, the same ones again, which the later option then
// sets over the earlier, as on a poster.
KeyGroup& movieKeys(KeyGroup& last, size_t keys) {
  if (keys > last.end) last = {last.end, keys};
  return last;
}

// What reading the command line keeps besides the options themselves.
struct Reading {
  Request& q;
  Poster& o;  // q.poster
  const char* bandText = nullptr;  // --band's value, for a refusal that comes later
  char firstViewOption[64] = "";   // the first option that --join cannot take
  char name[64] = "";              // the option as given, without a "=value"
  char firstMovieOption[64] = "";  // the first option that only --movie takes
  const char* framesText = nullptr;
  // A movie's size and samples are --size's and --samples' alone: a
  // keyframe's picture brings its view, not its size.
  bool sizeGiven = false, samplesGiven = false;
  uint32_t width = 0, height = 0, samples = 1;
  // The keyframes --limit last set, and --colours or --cubic (movieKeys).
  KeyGroup limitKeys = {}, pictureKeys = {};
  std::string reason = "";  // why a value was refused, when the row's words are not enough
};

struct OptionRow;
// A setter: goOn when the value is taken; refused for the row's refusal to
// be said; or what it said itself (failed, finished).
using Setter = Outcome (*)(Reading& r, const OptionRow& row, const char* value);

struct OptionRow {
  const char* name;
  const char* argument;  // as --help shows it; null for an option without one
  // Its lines in --help, one "\n" between them; %u there and in `want` are
  // the range's ends.
  const char* help;
  uint32_t low, high;    // the range of its values
  const char* want;      // why a value is refused; null for an option that refuses none
  bool setsPoster;       // sets the view, size, samples or band: --join takes none
  bool moviesOnly;       // only --movie takes it
  Setter set;
};

// Every --view and --like is a keyframe too, which only --movie keeps.
// The view as given, kept exactly; its nearest doubles draw it wherever
// they resolve its grid (a view about a centre gets them once its size is
// known: placeViews).
void takeView(Reading& r, const ExactView& exact) {
  r.o.exact = exact;
  DeepView view;
  if (!exact.around && deepViewOf(exact, 2, 2, &view, nullptr)) r.o.view.bounds = nearestBounds(view);
  r.q.movie.keys.push_back(r.o.view);
  r.q.movie.exactKeys.push_back(exact);
}

Outcome setView(Reading& r, const OptionRow&, const char* value) {
  ExactView exact;
  if (!parseExactView(value, false, &exact, &r.reason)) return Outcome::refused;
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(strtod(deepNumberDecimal(exact.n[k]).c_str(), nullptr))) {
      r.reason = "a number beyond doubles' range";
      return Outcome::refused;
    }
  }
  takeView(r, exact);
  return Outcome::goOn;
}

// --at X,Y,WIDTH: a view about a centre, its width above zero.
Outcome setAt(Reading& r, const OptionRow&, const char* value) {
  ExactView exact;
  if (!parseExactView(value, true, &exact, &r.reason)) return Outcome::refused;
  const DeepNumber& width = exact.n[2];
  if (width.digits.empty() || width.negative) {
    r.reason = "the width " + deepNumberDecimal(width) + " is not above zero";
    return Outcome::refused;
  }
  takeView(r, exact);
  return Outcome::goOn;
}

// A picture that cannot be read, or carries no view, is a file's failure,
// not the command line's.
Outcome setLike(Reading& r, const OptionRow&, const char* value) {
  char why[400] = "";
  if (readLike(value, r.o, why, sizeof why)) {
    r.q.movie.keys.push_back(r.o.view);
    r.q.movie.exactKeys.push_back(r.o.exact);
    return Outcome::goOn;
  }
  complain("%s %s: %s", r.name, value, why);
  return Outcome::failed;
}

Outcome setSize(Reading& r, const OptionRow&, const char* value) {
  if (!parseSize(value, r.o.width, r.o.height)) return Outcome::refused;
  r.sizeGiven = true;
  r.width = r.o.width;
  r.height = r.o.height;
  return Outcome::goOn;
}

// --limit, --colours and --cubic set the view, which a later --view takes,
// and the keyframes that movieKeys gives: after all the keyframes, every
// one; between them, those since.
void setPicture(Reading& r, Iteration iteration, Colouring colouring) {
  r.o.view.iteration = iteration;
  r.o.view.colouring = colouring;
  std::vector<ViewRecord>& keys = r.q.movie.keys;
  KeyGroup group = movieKeys(r.pictureKeys, keys.size());
  for (size_t i = group.first; i < group.end; ++i) {
    keys[i].iteration = iteration;
    keys[i].colouring = colouring;
  }
}

Outcome setLimit(Reading& r, const OptionRow&, const char* value) {
  if (!parseLimit(value, r.o.view.limit)) return Outcome::refused;
  std::vector<ViewRecord>& keys = r.q.movie.keys;
  KeyGroup group = movieKeys(r.limitKeys, keys.size());
  for (size_t i = group.first; i < group.end; ++i) keys[i].limit = r.o.view.limit;
  return Outcome::goOn;
}

// The colourings --colours takes are those of the table it chooses (the
// cubic variant's own come with --cubic).
Outcome setColours(Reading& r, const OptionRow&, const char* value) {
  const ColouringRow* row = colouringNamed(value);
  if (row == nullptr || !row->byColoursOption) return Outcome::refused;
  setPicture(r, row->iteration, row->colouring);
  return Outcome::goOn;
}

Outcome setCubic(Reading& r, const OptionRow&, const char*) {
  const ColouringRow& row = colouringRow(Colouring::cubicTable);
  setPicture(r, row.iteration, row.colouring);
  return Outcome::goOn;
}

Outcome setSamples(Reading& r, const OptionRow&, const char* value) {
  if (!parseSamples(value, r.o.samples)) return Outcome::refused;
  r.samplesGiven = true;
  r.samples = r.o.samples;
  return Outcome::goOn;
}

Outcome setBand(Reading& r, const OptionRow& row, const char* value) {
  if (!parsePair(value, '/', row.high, r.o.band, r.o.bands) || r.o.band > r.o.bands) {
    return Outcome::refused;
  }
  r.bandText = value;
  return Outcome::goOn;
}

Outcome setMovie(Reading& r, const OptionRow&, const char*) {
  r.q.movie.on = true;
  return Outcome::goOn;
}

// A whole number within the row's range and nothing else.
bool parseWhole(const char* text, const OptionRow& row, uint32_t& value) {
  size_t n = strspn(text, "0123456789");
  if (n == 0 || n > 10 || text[n] != '\0') return false;
  unsigned long long v = strtoull(text, nullptr, 10);
  if (v < row.low || v > row.high) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// --verify N|all: the pixels drawn again after the poster is drawn.
Outcome setVerify(Reading& r, const OptionRow& row, const char* value) {
  uint32_t n = 0;
  if (strcmp(value, "all") == 0) {
    r.o.verify = VERIFY_ALL;
  } else if (parseWhole(value, row, n)) {
    r.o.verify = n;
  } else {
    return Outcome::refused;
  }
  return Outcome::goOn;
}

Outcome setSeconds(Reading& r, const OptionRow& row, const char* value) {
  return parseWhole(value, row, r.q.movie.seconds) ? Outcome::goOn : Outcome::refused;
}

Outcome setFps(Reading& r, const OptionRow& row, const char* value) {
  return parseWhole(value, row, r.q.movie.fps) ? Outcome::goOn : Outcome::refused;
}

// A-B; that B is a frame of the movie, only the whole command line tells.
Outcome setFrames(Reading& r, const OptionRow& row, const char* value) {
  uint32_t a = 0, b = 0;
  if (!parsePair(value, '-', row.high, a, b) || a > b) return Outcome::refused;
  r.q.movie.firstFrame = a;
  r.q.movie.lastFrame = b;
  r.framesText = value;
  return Outcome::goOn;
}

Outcome setListFrames(Reading& r, const OptionRow&, const char*) {
  r.q.movie.listFrames = true;
  return Outcome::goOn;
}

Outcome setJoin(Reading& r, const OptionRow&, const char*) {
  r.q.join = true;
  return Outcome::goOn;
}

Outcome setForce(Reading& r, const OptionRow&, const char*) {
  r.q.force = true;
  return Outcome::goOn;
}

Outcome setQuiet(Reading& r, const OptionRow&, const char*) {
  r.o.quiet = true;
  return Outcome::goOn;
}

Outcome showHelp(Reading&, const OptionRow&, const char*);

Outcome showVersion(Reading&, const OptionRow&, const char*) {
  printf("quendrik-render %s\n", QUENDRIK_VERSION);
  return Outcome::finished;
}

const OptionRow OPTIONS[] = {
    {"view", "X0,X1,Y0,Y1",
     "the plane's rectangle: x from X0 at the left edge to X1\n"
     "at the right, y from Y0 at the bottom to Y1 at the top\n"
     "(default the start view {START}), numbers of any\n"
     "length; with --movie each --view, --at and --like is a\n"
     "keyframe, in the order given",
     0, 0, "want four finite numbers X0,X1,Y0,Y1", true, false, setView},
    {"at", "X,Y,WIDTH",
     "the view WIDTH wide about X + iY, as tall as the size\n"
     "makes it (WIDTH x H / W), decimal numbers of any length;\n"
     "past double's precision every pixel is the plain loop's\n"
     "in exact arithmetic (man quendrik-render: DEEP ZOOMS)",
     0, 0, "want three numbers X,Y,WIDTH, WIDTH above zero", true, false, setAt},
    {"like", "PICTURE",
     "the view of a picture the viewer or quendrik-render saved\n"
     "(its rectangle, limit, iteration and colours, and a\n"
     "poster's size and samples: a poster again, a band the\n"
     "whole poster); options after it override (a keyframe\n"
     "takes only the view, limit, iteration and colours)",
     0, 0, nullptr, true, false, setLike},
    {"size", "WxH", "the poster's size in pixels (default {SIZE}, {MOVIE_SIZE}\nfor a movie)",
     SIDE_MIN, SIDE_MAX, "want WxH, each side a whole number from %u to %u", true, false,
     setSize},
    {"limit", "N",
     "the iteration limit, 1 or more (default {LIMIT}); with\n"
     "--movie, of the keyframes given since the last --limit",
     1, 0xFFFFFFFFu, "want a whole number from %u to %u", true, false, setLimit},
    {"colours", "grey|sine",
     "smooth grey (default) or three-sine colours; with\n"
     "--movie, of the keyframes given since the last\n"
     "--colours or --cubic",
     0, 0, "want grey or sine", true, false, setColours},
    {"cubic", nullptr,
     "the cubic variant in its own colours; with --movie, of\n"
     "the keyframes given since the last --colours or --cubic",
     0, 0, nullptr, true, false, setCubic},
    {"verify", "N|all",
     "after drawing, N of the poster's pixels (or all) drawn\n"
     "again by the plain loop (in MPFR past double's\n"
     "precision): how many agree; status 1 when one differs",
     1, 0xFFFFFFFFu, "want a whole number from %u to %u, or all", false, false, setVerify},
    {"samples", "N",
     "anti-aliased: each pixel the average of N x N exact\n"
     "samples, %u to %u (default 1; a movie's every frame)",
     1, SAMPLES_MAX, "want a whole number from %u to %u", true, false, setSamples},
    {"band", "K/N",
     "only the K-th of N bands of rows, top first; the N band\n"
     "files joined are the whole poster (not for a movie)",
     1, SIDE_MAX, "want K/N, whole numbers with 1 <= K <= N", true, false, setBand},
    {"movie", nullptr,
     "a zoom movie through the keyframes (two or more) into\n"
     "MOVIE_LIST or PNG frames (a name with one %%d)",
     0, 0, nullptr, true, false, setMovie},
    {"seconds", "S", "--movie: its length, %u to %u whole seconds (default {SECONDS})", 1, 86400,
     "want a whole number from %u to %u", true, true, setSeconds},
    {"fps", "F", "--movie: frames a second, %u to %u (default {FPS})", 1, 1000,
     "want a whole number from %u to %u", true, true, setFps},
    {"frames", "A-B",
     "--movie into PNG frames: only frames A to B (1-based);\n"
     "frames already there of this movie are kept",
     1, MOVIE_FRAMES_MAX, "want A-B, whole numbers with 1 <= A <= B", true, true, setFrames},
    {"list-frames", nullptr,
     "--movie: print each frame's number, view and limit,\n"
     "and write nothing (OUT may be left out)",
     0, 0, nullptr, true, true, setListFrames},
    {"join", nullptr,
     "join band files, top first, into FILE.png, or a movie's\n"
     "PNG frames, in order, into MOVIES",
     0, 0, nullptr, false, false, setJoin},
    {"force", nullptr, "replace FILE.png (or a frame of another movie) if it exists", 0, 0,
     nullptr, false, false, setForce},
    {"quiet", nullptr, "no progress line", 0, 0, nullptr, false, false, setQuiet},
    {"help", nullptr, "this help", 0, 0, nullptr, false, false, showHelp},
    {"version", nullptr, "the version", 0, 0, nullptr, false, false, showVersion},
};
constexpr int OPTION_COUNT = static_cast<int>(std::size(OPTIONS));
// getopt_long's value for row i.
constexpr int FIRST_OPTION = 256;

// The row's text with its range's ends put in for %u.
std::string withRange(const OptionRow& row, const char* text) {
  char filled[512];
  snprintf(filled, sizeof filled, text, row.low, row.high);
  return filled;
}

// The help's text with the defaults put in for their names in braces, as
// the program takes them (config.h's and the movie's).
std::string withDefaults(std::string text) {
  char start[96], size[32], movieSize[32];
  snprintf(start, sizeof start, "%g,%g,%g,%g", START.xMin, START.xMax, START.yMin, START.yMax);
  snprintf(size, sizeof size, "%ux%u", WINDOW_WIDTH, WINDOW_HEIGHT);
  snprintf(movieSize, sizeof movieSize, "%ux%u", MOVIE_WIDTH, MOVIE_HEIGHT);
  const std::pair<const char*, std::string> DEFAULTS[] = {
      {"{START}", start},
      {"{SIZE}", size},
      {"{MOVIE_SIZE}", movieSize},
      {"{LIMIT}", std::to_string(FIRST_LIMIT)},
      {"{SECONDS}", std::to_string(MOVIE_SECONDS)},
      {"{FPS}", std::to_string(MOVIE_FPS)},
  };
  for (const auto& [name, value] : DEFAULTS) {
    for (size_t at; (at = text.find(name)) != std::string::npos;) {
      text.replace(at, strlen(name), value);
    }
  }
  return text;
}

Outcome showHelp(Reading&, const OptionRow&, const char*) {
  std::string usage = usageHead();
  for (const OptionRow& row : OPTIONS) {
    std::string line = std::string("  --") + row.name;
    if (row.argument != nullptr) line += std::string(" ") + row.argument;
    std::string help = withDefaults(withRange(row, row.help));
    // The movie files the table names, and the help's lines made again
    // around them.
    size_t movies = help.find("MOVIE_LIST"), sentence = help.find("MOVIES");
    if (movies != std::string::npos) help.replace(movies, 10, movieNames(","));
    if (sentence != std::string::npos) help.replace(sentence, 6, movieNames("or"));
    if (movies != std::string::npos || sentence != std::string::npos) {
      std::replace(help.begin(), help.end(), '\n', ' ');
      help = wrapped(help, 80 - HELP_COLUMN);
    }
    for (size_t start = 0;;) {
      line.resize(std::max<size_t>(line.size() + 2, HELP_COLUMN), ' ');
      size_t end = help.find('\n', start);
      line += help.substr(start, end == std::string::npos ? std::string::npos : end - start);
      usage += line + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
      line.clear();
    }
  }
  usage += USAGE_TAIL;
  fputs(usage.c_str(), stdout);
  return Outcome::finished;
}

Outcome rejected(const char* option, const char* value, const char* why) {
  if (value != nullptr) {
    complain("%s %s: %s", option, value, why);
  } else {
    complain("%s: %s", option, why);
  }
  return Outcome::refused;
}

// Endings of other pictures' file names: a file so named would be a PNG
// all the same, which the programs that open it by its name would refuse
// or misread.
const char* const OTHER_FORMATS[] = {".bmp", ".jpg", ".jpeg", ".jpe", ".gif", ".tif", ".tiff",
                                     ".webp", ".ppm", ".pgm", ".pbm", ".pnm", ".ico", ".tga",
                                     ".xpm", ".avif", ".heic", ".heif", ".jxl", ".jp2", ".exr",
                                     ".svg", ".pdf"};

const char* otherFormat(const char* file) {
  size_t length = strlen(file);
  for (const char* ending : OTHER_FORMATS) {
    size_t e = strlen(ending);
    if (length > e && strcasecmp(file + length - e, ending) == 0) return ending;
  }
  return nullptr;
}

// A view about a centre has its bounds once its picture's size is known.
void placeView(const ExactView& exact, uint32_t width, uint32_t height, ViewBounds& bounds) {
  DeepView view;
  if (exact.around && deepViewOf(exact, width, height, &view, nullptr)) {
    bounds = nearestBounds(view);
  }
}

// Whether the grid of the poster's samples at this view has numbers for
// every sample: its steps and first point must be numbers.
bool finiteGrid(const Poster& o) {
  PixelGrid g = sampleGrid(o);
  double corners[] = {g.x0, g.stepX, g.y0, g.stepY, columnX(g, g.width - 1), rowY(g, g.height - 1)};
  for (double v : corners) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// A name ending as another picture's would be a PNG all the same.
Outcome checkEnding(const char* file, const char* what) {
  const char* ending = otherFormat(file);
  if (ending == nullptr) return Outcome::goOn;
  char why[128];
  snprintf(why, sizeof why, "a name ending in %s, but %s would be a PNG (name it .png)", ending,
           what);
  return rejected(file, nullptr, why);
}

// The movie's side of the whole command line: its keyframes, length,
// frames and OUT, and its size and samples, which --like's pictures do not
// set. Makes the movie's record.
Outcome checkMovie(int argc, char** argv, Reading& r) {
  Poster& o = r.o;
  MovieRequest& m = r.q.movie;
  if (r.bandText != nullptr) {
    return rejected("--band", r.bandText, "a movie's frames are whole (--frames A-B splits it)");
  }
  if (m.keys.size() < MOVIE_KEYS_MIN) {
    return rejected("--movie", nullptr, "wants two keyframes or more (--view or --like, in order)");
  }
  m.frames = m.seconds * m.fps;
  if (!movieFramesFit(m.keys.size(), m.frames)) {
    char why[160];
    snprintf(why, sizeof why, "%u frames (%u s at %u a second), fewer than the %zu keyframes",
             m.frames, m.seconds, m.fps, m.keys.size());
    if (m.frames > MOVIE_FRAMES_MAX) {
      snprintf(why, sizeof why, "%u frames (%u s at %u a second), more than %u", m.frames,
               m.seconds, m.fps, MOVIE_FRAMES_MAX);
    }
    return rejected("--seconds", nullptr, why);
  }
  if (r.framesText != nullptr && m.lastFrame > m.frames) {
    char why[96];
    snprintf(why, sizeof why, "past the movie's last frame, %u", m.frames);
    return rejected("--frames", r.framesText, why);
  }
  if (r.framesText == nullptr) {
    m.firstFrame = 1;
    m.lastFrame = m.frames;
  }
  o.width = r.sizeGiven ? r.width : MOVIE_WIDTH;
  o.height = r.sizeGiven ? r.height : MOVIE_HEIGHT;
  o.samples = r.samplesGiven ? r.samples : 1;
  o.file = optind < argc ? argv[optind] : nullptr;
  if (o.file == nullptr && !m.listFrames) {
    return rejected("OUT", nullptr, "missing: name the movie, or its PNG frames with a %d");
  }
  if (o.file != nullptr) {
    if (o.file[0] == '\0') return rejected("OUT", "''", "an empty name");
    if (optind + 1 < argc) return rejected(argv[optind + 1], nullptr, "one OUT only");
    const MovieFormatRow* format = movieFormatOf(o.file);
    FramePattern pattern;
    char why[200];
    if (format == nullptr) {
      if (!parseFramePattern(o.file, pattern, why, sizeof why)) {
        if (why[0] == '\0') {
          snprintf(why, sizeof why, "neither %s, nor PNG frames' names with a %%d for the number",
                   movieNames("nor").c_str());
        }
        return rejected(o.file, nullptr, why);
      }
      if (checkEnding(o.file, "each frame") != Outcome::goOn) return Outcome::refused;
    } else if (r.framesText != nullptr && !m.listFrames) {
      return rejected("--frames", r.framesText,
                      "PNG frames only (a name with a %d; --join makes the movie of them)");
    }
    char rule[128];
    if (format != nullptr && movieSizeRefused(*format, o.width, o.height, rule, sizeof rule)) {
      const MovieFormatRow* other = movieFormatTaking(o.width, o.height);
      std::string hint = other != nullptr ? std::string(" (or make ") + other->called + ")" : "";
      snprintf(why, sizeof why, "%ux%u, and %s%s", o.width, o.height, rule, hint.c_str());
      return rejected(o.file, nullptr, why);
    }
  }
  for (size_t i = 0; i < m.keys.size(); ++i) {
    placeView(m.exactKeys[i], o.width, o.height, m.keys[i].bounds);
    Poster at = o;
    at.view = m.keys[i];
    if (!finiteGrid(at)) {
      return rejected("--view", nullptr, "a keyframe too large for doubles at this size");
    }
    // A zoom multiplies each axis's extent by one factor a frame: none
    // reaches or leaves an extent of nothing (compared exactly: a deep
    // keyframe's doubles may be alike).
    const ExactView& e = m.exactKeys[i];
    bool noWidth = !e.around && deepNumberDecimal(e.n[0]) == deepNumberDecimal(e.n[1]);
    bool noHeight = !e.around && deepNumberDecimal(e.n[2]) == deepNumberDecimal(e.n[3]);
    if (noWidth || noHeight) {
      char why[160];
      snprintf(why, sizeof why, "keyframe %zu is %s (X0 = X1 or Y0 = Y1), which no zoom reaches "
               "or leaves", i + 1, noWidth ? "of no width" : "of no height");
      return rejected("--view", nullptr, why);
    }
  }
  // A deep movie's record names its keyframes exactly: their doubles may
  // be those of another movie's.
  std::vector<std::string> exactTexts;
  for (const ExactView& e : m.exactKeys) {
    DeepView view;
    if (deepViewOf(e, o.width, o.height, &view, nullptr) &&
        !doubleResolves(view, o.samples * o.width, o.samples * o.height)) {
      for (const ExactView& k : m.exactKeys) exactTexts.push_back(exactText(k));
      break;
    }
  }
  m.record = movieRecord(m.keys, exactTexts, o.width, o.height, o.samples, m.fps, m.frames);
  o.view = m.keys[0];
  return Outcome::goOn;
}

// The file names after the options, and the rules between options, which
// only the whole command line tells: goOn when all is well, else refused
// after saying why not.
Outcome checkTogether(int argc, char** argv, Reading& r) {
  Request& q = r.q;
  Poster& o = q.poster;
  if (!q.movie.on && r.firstMovieOption[0] != '\0') {
    return rejected(r.firstMovieOption, nullptr, "only a movie takes it (with --movie)");
  }
  if (q.movie.on && !q.join) return checkMovie(argc, argv, r);
  q.movie.keys.clear();
  if (optind >= argc) return rejected("FILE.png", nullptr, "missing: name the file to write");
  o.file = argv[optind];
  if (o.file[0] == '\0') return rejected("FILE.png", "''", "an empty name");
  bool movieFile = movieFormatOf(o.file) != nullptr;
  if (movieFile && !q.join) {
    return rejected(o.file, nullptr, "a movie's name, but the file would be a PNG (--movie makes "
                                     "movies)");
  }
  if (!movieFile && checkEnding(o.file, "the file") != Outcome::goOn) return Outcome::refused;
  if (q.join) {
    if (r.firstViewOption[0] != '\0') {
      return rejected(r.firstViewOption, nullptr, "--join takes no view options");
    }
    for (int i = optind + 1; i < argc; ++i) q.inputs.push_back(argv[i]);
    if (q.inputs.empty() && movieFile) {
      return rejected("--join", nullptr, "name the PNG frames after the movie's name");
    }
    if (q.inputs.empty()) return rejected("--join", nullptr, "name the band files after FILE.png");
    return Outcome::goOn;
  }
  if (optind + 1 < argc) return rejected(argv[optind + 1], nullptr, "one FILE.png only");
  if (o.bands > o.height) {
    return rejected("--band", r.bandText, "more bands than the poster has rows");
  }
  placeView(o.exact, o.width, o.height, o.view.bounds);
  if (!finiteGrid(o)) {
    return rejected("--view", nullptr, "the rectangle is too large for doubles at this size");
  }
  return Outcome::goOn;
}

}  // namespace

Outcome readArguments(int argc, char** argv, Request& q) {
  Poster& o = q.poster;
  o.view = ViewRecord{START, FIRST_LIMIT, Iteration::quadratic, Colouring::smoothGrey};
  o.width = WINDOW_WIDTH;
  o.height = WINDOW_HEIGHT;
  o.samples = o.band = o.bands = 1;
  o.quiet = false;
  o.verify = 0;
  o.exact = exactViewOfDoubles(o.view.bounds);
  o.file = nullptr;
  o.texts.clear();
  q.force = q.join = false;
  q.inputs.clear();
  q.movie = MovieRequest{false, {}, {}, MOVIE_SECONDS, MOVIE_FPS, 0, 0, 0, false, ""};
  Reading r{q, o};
  option longOptions[OPTION_COUNT + 1] = {};
  for (int i = 0; i < OPTION_COUNT; ++i) {
    longOptions[i] = {OPTIONS[i].name, OPTIONS[i].argument != nullptr ? required_argument
                                                                      : no_argument,
                      nullptr, FIRST_OPTION + i};
  }
  opterr = 0;
  optind = 1;
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, ":", longOptions, &index);
    if (c == -1) break;
    if (c == ':') return rejected(argv[optind - 1], nullptr, "wants a value");
    if (c < FIRST_OPTION || c >= FIRST_OPTION + OPTION_COUNT) {
      if (optopt != 0) {
        char shortName[3] = {'-', static_cast<char>(optopt), '\0'};
        return rejected(shortName, nullptr, "unknown option (see --help)");
      }
      return rejected(argv[optind - 1], nullptr, "unknown or ambiguous option (see --help)");
    }
    const OptionRow& row = OPTIONS[c - FIRST_OPTION];
    snprintf(r.name, sizeof r.name, "--%s", row.name);
    Outcome taken = row.set(r, row, optarg);
    if (taken == Outcome::refused) {
      std::string want = withRange(row, row.want);
      if (!r.reason.empty()) want += " (" + r.reason + ")";
      return rejected(r.name, optarg, want.c_str());
    }
    if (taken != Outcome::goOn) return taken;
    if (row.setsPoster && r.firstViewOption[0] == '\0') {
      memcpy(r.firstViewOption, r.name, sizeof r.name);
    }
    if (row.moviesOnly && r.firstMovieOption[0] == '\0') {
      memcpy(r.firstMovieOption, r.name, sizeof r.name);
    }
  }
  return checkTogether(argc, argv, r);
}
