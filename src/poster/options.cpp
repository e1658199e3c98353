// The command line, as GNU programs take it (getopt_long): options in the
// order given, a later one overriding an earlier one, --like among them.
// Every rejected argument is one line naming it and why, and status 2.
#include <getopt.h>
#include <strings.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "poster/poster.h"

#ifndef QUENDRIK_VERSION
#define QUENDRIK_VERSION "unknown"
#endif

namespace {

const char USAGE[] =
    "Usage: quendrik-render [OPTION]... FILE.png\n"
    "  or:  quendrik-render --join [--force] FILE.png BAND.png...\n"
    "Renders a view of the Mandelbrot set at any size into a PNG file, pixel for\n"
    "pixel what the viewer quendrik draws at its own size.\n"
    "\n"
    "  --view X0,X1,Y0,Y1   the plane's rectangle: x from X0 at the left edge to X1\n"
    "                       at the right, y from Y0 at the bottom to Y1 at the top\n"
    "                       (default the start view -2,1,-1,1)\n"
    "  --like PICTURE       the view of a picture the viewer or quendrik-render saved\n"
    "                       (its rectangle, limit, iteration and colours, and a\n"
    "                       poster's size and samples: a poster again, a band the\n"
    "                       whole poster); options after it override\n"
    "  --size WxH           the poster's size in pixels (default 800x600)\n"
    "  --limit N            the iteration limit, 1 or more (default 500)\n"
    "  --colours grey|sine  smooth grey (default) or three-sine colours\n"
    "  --cubic              the cubic variant in its own colours\n"
    "  --samples N          anti-aliased: each pixel the average of N x N exact\n"
    "                       samples, 1 to 16 (default 1)\n"
    "  --band K/N           only the K-th of N bands of rows, top first; the N band\n"
    "                       files joined are the whole poster\n"
    "  --join               join band files, top first, into FILE.png\n"
    "  --force              replace FILE.png if it exists\n"
    "  --quiet              no progress line\n"
    "  --help               this help\n"
    "  --version            the version\n"
    "\n"
    "A FILE.png of - writes the PNG to standard output (not to a terminal).\n"
    "\n"
    "Exit status: 0 on success, 1 when a file (standard output too) cannot be read\n"
    "or written or is not what it must be, 2 for a rejected argument, 128+N when\n"
    "signal N ended the render (no file is left).\n";

enum Option {
  VIEW = 256, LIKE, SIZE, LIMIT, COLOURS, CUBIC, SAMPLES, BAND, JOIN, FORCE, QUIET, HELP, VERSION
};

const option OPTIONS[] = {
    {"view", required_argument, nullptr, VIEW},   {"like", required_argument, nullptr, LIKE},
    {"size", required_argument, nullptr, SIZE},   {"limit", required_argument, nullptr, LIMIT},
    {"colours", required_argument, nullptr, COLOURS}, {"cubic", no_argument, nullptr, CUBIC},
    {"samples", required_argument, nullptr, SAMPLES},
    {"band", required_argument, nullptr, BAND},   {"join", no_argument, nullptr, JOIN},
    {"force", no_argument, nullptr, FORCE},       {"quiet", no_argument, nullptr, QUIET},
    {"help", no_argument, nullptr, HELP},         {"version", no_argument, nullptr, VERSION},
    {nullptr, 0, nullptr, 0}};

int rejected(const char* option, const char* value, const char* why) {
  if (value != nullptr) {
    complain("%s %s: %s", option, value, why);
  } else {
    complain("%s: %s", option, why);
  }
  return 2;
}

// "A/B" or "AxB": two whole numbers from 1 up to `most` and nothing else.
bool parsePair(const char* text, char between, uint32_t most, uint32_t& a, uint32_t& b) {
  size_t n = strspn(text, "0123456789");
  if (n == 0 || n > 10 || text[n] != between) return false;
  const char* second = text + n + 1;
  size_t m = strspn(second, "0123456789");
  if (m == 0 || m > 10 || second[m] != '\0') return false;
  unsigned long long x = strtoull(text, nullptr, 10), y = strtoull(second, nullptr, 10);
  if (x < 1 || y < 1 || x > most || y > most) return false;
  a = static_cast<uint32_t>(x);
  b = static_cast<uint32_t>(y);
  return true;
}

// A whole number from 1 to SAMPLES_MAX and nothing else.
bool parseSamples(const char* text, uint32_t& samples) {
  size_t n = strspn(text, "0123456789");
  if (n == 0 || n > 2 || text[n] != '\0') return false;
  unsigned long value = strtoul(text, nullptr, 10);
  if (value < 1 || value > SAMPLES_MAX) return false;
  samples = static_cast<uint32_t>(value);
  return true;
}

// The size a poster carries: WxH as --size takes it, each side 2 to SIDE_MAX.
bool parseSize(const char* text, uint32_t& width, uint32_t& height) {
  uint32_t w = 0, h = 0;
  if (!parsePair(text, 'x', SIDE_MAX, w, h) || w < 2 || h < 2) return false;
  width = w;
  height = h;
  return true;
}

// Why a record read whole is one no picture can have, or null: each
// iteration has its own colourings.
// `kind` and `space` name the fields as the file holds them ("attribute ",
// "user.quendrik.").
const char* impossibleRecord(const ViewRecord& r, const char* kind, const char* space, char* why,
                             size_t whySize) {
  bool cubicColours = r.colouring == Colouring::cubicTable;
  if ((r.iteration == Iteration::cubic) == cubicColours) return nullptr;
  snprintf(why, whySize, "its %s%scolours (%s) does not go with %siteration (%s): no picture has both",
           kind, space, colourName(r.colouring), space,
           r.iteration == Iteration::cubic ? "cubic" : "quadratic");
  return why;
}

// The view fields of a BMP's extended attributes (the viewer's saved
// pictures), read through the open file: the number found, or -1 with the
// reason in `why`.
int readAttributes(int fd, ViewRecord& read, char* why, size_t whySize) {
  int found = 0;
  ViewField fields[VIEW_FIELDS];
  viewFields(read, fields);
  for (const ViewField& f : fields) {
    char name[64], value[256];
    snprintf(name, sizeof name, "user.quendrik.%s", f.name);
    ssize_t n = fgetxattr(fd, name, value, sizeof value - 1);
    if (n < 0) {
      if (errno == ENODATA || errno == ENOTSUP) continue;
      if (errno == ERANGE) {
        snprintf(why, whySize, "its attribute %s is too long for a view's", name);
      } else {
        snprintf(why, whySize, "%s", strerror(errno));
      }
      return -1;
    }
    value[n] = '\0';
    if (memchr(value, '\0', size_t(n)) != nullptr || !readViewField(f.name, value, read)) {
      snprintf(why, whySize, "its attribute %s does not read as a view's", name);
      return -1;
    }
    ++found;
  }
  return found;
}

}  // namespace

int readPosterRecord(const PngReader& png, ViewRecord& read, uint32_t& samples, char* why,
                     size_t whySize) {
  int found = 0;
  ViewField fields[VIEW_FIELDS];
  viewFields(read, fields);
  for (const ViewField& f : fields) {
    char name[64];
    snprintf(name, sizeof name, "quendrik.%s", f.name);
    const std::string* value = pngText(png, name);
    if (value == nullptr) continue;
    if (value->find('\0') != std::string::npos || !readViewField(f.name, value->c_str(), read)) {
      snprintf(why, whySize, "its text %s does not read as a view's", name);
      return -1;
    }
    ++found;
  }
  // A poster's samples travel with its view; a picture without them has 1.
  const std::string* sampled = pngText(png, "quendrik.samples");
  samples = 1;
  if (sampled != nullptr &&
      (sampled->find('\0') != std::string::npos || !parseSamples(sampled->c_str(), samples))) {
    snprintf(why, whySize, "its text quendrik.samples does not read as 1 to %u", SAMPLES_MAX);
    return -1;
  }
  if (found == VIEW_FIELDS && impossibleRecord(read, "text ", "quendrik.", why, whySize) != nullptr) {
    return -1;
  }
  return found;
}

namespace {

// The view a picture carries: a BMP's extended attributes (the viewer's
// saved pictures) or a PNG's text chunks (posters). A poster carries its
// size and samples too, so that --like of it is that poster again; a band
// carries the whole poster's. The viewer's pictures carry no size: they
// are all of the window's, and --like of one is of that size (as a PNG
// without the text is of its own). Only a regular file is read. Empty
// `why` when read.
bool readLike(const char* picture, PosterOptions& o, char* why, size_t whySize) {
  ViewRecord read = o.view;
  uint32_t readSamples = 1, width = WINDOW_WIDTH, height = WINDOW_HEIGHT;
  int fd = openRegular(picture, why, whySize);
  if (fd < 0) return false;
  int found = readAttributes(fd, read, why, whySize);
  close(fd);
  if (found < 0) return false;
  if (found == VIEW_FIELDS && impossibleRecord(read, "attribute ", "user.quendrik.", why, whySize)) {
    return false;
  }
  if (found == 0) {
    PngReader png;
    char reason[256];
    if (!openPng(png, picture, reason, sizeof reason)) {
      snprintf(why, whySize, "carries no view (no user.quendrik attributes, and %s)", reason);
      closePng(png);
      return false;
    }
    found = readPosterRecord(png, read, readSamples, why, whySize);
    const std::string* size = pngText(png, "quendrik.size");
    width = png.width;
    height = png.height;
    if (found >= 0 && size != nullptr &&
        (size->find('\0') != std::string::npos || !parseSize(size->c_str(), width, height))) {
      snprintf(why, whySize, "its text quendrik.size does not read as WxH, each side 2 to %u",
               SIDE_MAX);
      found = -1;
    }
    closePng(png);
    if (found < 0) return false;
  }
  if (found != VIEW_FIELDS) {
    snprintf(why, whySize, "carries no whole view (%d of its %d fields)", found, VIEW_FIELDS);
    return false;
  }
  if (width < 2 || height < 2) {
    snprintf(why, whySize, "is %ux%u, and a poster has 2 pixels a side or more", width, height);
    return false;
  }
  o.view = read;
  o.samples = readSamples;
  o.width = width;
  o.height = height;
  return true;
}

}  // namespace

namespace {

// An option that sets something of the poster (its view, size, samples or
// band): -1 when taken, else 2 after saying why not.
int readPosterOption(int c, const char* name, PosterOptions& o, const char*& bandText) {
  switch (c) {
    case VIEW:
      if (!parseBounds(optarg, o.view.bounds)) {
        return rejected(name, optarg, "want four finite numbers X0,X1,Y0,Y1");
      }
      return -1;
    case LIKE: {
      // A picture that cannot be read, or carries no view, is a file's
      // failure, not the command line's.
      char why[400] = "";
      if (!readLike(optarg, o, why, sizeof why)) {
        complain("%s %s: %s", name, optarg, why);
        return 1;
      }
      return -1;
    }
    case SIZE:
      if (!parseSize(optarg, o.width, o.height)) {
        return rejected(name, optarg, "want WxH, each side a whole number from 2 to 1000000");
      }
      return -1;
    case LIMIT:
      if (!parseLimit(optarg, o.view.limit)) {
        return rejected(name, optarg, "want a whole number from 1 to 4294967295");
      }
      return -1;
    case COLOURS:
      if (strcmp(optarg, "grey") == 0) {
        o.view.colouring = Colouring::smoothGrey;
      } else if (strcmp(optarg, "sine") == 0) {
        o.view.colouring = Colouring::threeSine;
      } else {
        return rejected(name, optarg, "want grey or sine");
      }
      o.view.iteration = Iteration::quadratic;
      return -1;
    case CUBIC:
      o.view.iteration = Iteration::cubic;
      o.view.colouring = Colouring::cubicTable;
      return -1;
    case SAMPLES:
      if (!parseSamples(optarg, o.samples)) {
        return rejected(name, optarg, "want a whole number from 1 to 16");
      }
      return -1;
    default:  // BAND
      if (!parsePair(optarg, '/', SIDE_MAX, o.band, o.bands) || o.band > o.bands) {
        return rejected(name, optarg, "want K/N, whole numbers with 1 <= K <= N");
      }
      bandText = optarg;
      return -1;
  }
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

// The file names after the options, and what only the whole command line
// tells: -1 when all is well, else 2 after saying why not.
int readFileNames(int argc, char** argv, PosterOptions& o, const char* viewOption,
                  const char* bandText) {
  if (optind >= argc) return rejected("FILE.png", nullptr, "missing: name the file to write");
  o.file = argv[optind];
  if (o.file[0] == '\0') return rejected("FILE.png", "''", "an empty name");
  if (const char* ending = otherFormat(o.file)) {
    char why[96];
    snprintf(why, sizeof why, "a name ending in %s, but the file would be a PNG (name it .png)",
             ending);
    return rejected(o.file, nullptr, why);
  }
  if (o.join) {
    if (viewOption != nullptr) return rejected(viewOption, nullptr, "--join takes no view options");
    for (int i = optind + 1; i < argc; ++i) o.inputs.push_back(argv[i]);
    if (o.inputs.empty()) return rejected("--join", nullptr, "name the band files after FILE.png");
    return -1;
  }
  if (optind + 1 < argc) return rejected(argv[optind + 1], nullptr, "one FILE.png only");
  if (o.bands > o.height) {
    return rejected("--band", bandText, "more bands than the poster has rows");
  }
  // The grid's steps and first point must be numbers for every sample to be.
  PixelGrid g = sampleGrid(o);
  double corners[] = {g.x0, g.stepX, g.y0, g.stepY, columnX(g, g.width - 1), rowY(g, g.height - 1)};
  for (double v : corners) {
    if (!std::isfinite(v)) {
      return rejected("--view", nullptr, "the rectangle is too large for doubles at this size");
    }
  }
  return -1;
}

}  // namespace

int readArguments(int argc, char** argv, PosterOptions& o) {
  o.view = ViewRecord{START, FIRST_LIMIT, Iteration::quadratic, Colouring::smoothGrey};
  o.width = WINDOW_WIDTH;
  o.height = WINDOW_HEIGHT;
  o.samples = o.band = o.bands = 1;
  o.force = o.quiet = o.join = false;
  o.file = nullptr;
  o.inputs.clear();
  const char* bandText = nullptr;
  const char* viewOption = nullptr;  // the first option that --join cannot take
  opterr = 0;
  optind = 1;
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, ":", OPTIONS, &index);
    if (c == -1) break;
    // The option as given, without a "=value" joined to it.
    static char name[64];
    snprintf(name, sizeof name, "--%s", index >= 0 ? OPTIONS[index].name : "");
    switch (c) {
      case JOIN: o.join = true; break;
      case FORCE: o.force = true; break;
      case QUIET: o.quiet = true; break;
      case HELP: fputs(USAGE, stdout); return 0;
      case VERSION: printf("quendrik-render %s\n", QUENDRIK_VERSION); return 0;
      case ':': return rejected(argv[optind - 1], nullptr, "wants a value");
      case VIEW: case LIKE: case SIZE: case LIMIT: case COLOURS: case CUBIC: case SAMPLES:
      case BAND: {
        int status = readPosterOption(c, name, o, bandText);
        if (status >= 0) return status;
        static char first[64];
        if (viewOption == nullptr) viewOption = strcpy(first, name);
        break;
      }
      default: {
        if (optopt != 0) {
          char shortName[3] = {'-', static_cast<char>(optopt), '\0'};
          return rejected(shortName, nullptr, "unknown option (see --help)");
        }
        return rejected(argv[optind - 1], nullptr, "unknown or ambiguous option (see --help)");
      }
    }
  }
  return readFileNames(argc, argv, o, viewOption, bandText);
}
