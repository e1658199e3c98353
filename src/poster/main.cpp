// quendrik-render: any view of the viewer's at any size, into a PNG file,
// pixel for pixel what the viewer's own renderers give. Start-up reads the
// command line; the work renders the poster a piece of rows at a time on
// every core while a second thread compresses the piece before into the
// file, so that memory stays the same however large the poster; shutdown
// puts the file in place. Under a memory or process limit the poster is
// drawn on the threads there are: with no compressing thread to be had,
// the rendering thread compresses each piece itself, in turn.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>

#include "poster/poster.h"

namespace {

// Pixels rendered at once: enough that the cores' hand-over at a piece's
// end costs nothing, few enough that the progress line moves and memory
// stays small (16 bytes a pixel, the pixels twice).
constexpr uint64_t PIECE_PIXELS = 1u << 18;

PosterOptions gOptions;

// ---- The compressing thread --------------------------------------------------------

// Two pieces of pixels: the render fills one while the writer compresses
// the other.
struct Handoff {
  std::mutex mutex;
  std::condition_variable changed;
  uint32_t rows[2] = {0, 0};  // rows waiting in each piece; 0 when free
  uint8_t** rowPointers[2] = {nullptr, nullptr};
  bool finished = false;      // no more pieces will come
  bool failed = false;        // the writer gave up
};

// The compressing thread needs little stack: libpng and zlib keep their
// state on the heap. The default (the stack limit, 8 MB as a rule) would
// take more address space than a poster under `ulimit -v` has to spare.
constexpr size_t WRITER_STACK = 256u << 10;

struct WriterJob {
  Handoff* handoff;
  PngWriter* png;
};

// Compresses the `rows` rows waiting in piece b into the file and frees
// the piece; false when the write failed.
bool compressPiece(Handoff& h, PngWriter& png, int b, uint32_t rows) {
  bool ok = writePngRows(png, h.rowPointers[b], rows);
  std::lock_guard<std::mutex> lock(h.mutex);
  h.rows[b] = 0;
  if (!ok) h.failed = true;
  h.changed.notify_all();
  return ok;
}

void* writerMain(void* context) {
  WriterJob& job = *static_cast<WriterJob*>(context);
  Handoff& h = *job.handoff;
  for (int b = 0;; b ^= 1) {
    uint32_t rows;
    {
      std::unique_lock<std::mutex> lock(h.mutex);
      h.changed.wait(lock, [&] { return h.rows[b] != 0 || h.finished; });
      rows = h.rows[b];
      if (rows == 0) return nullptr;
    }
    if (!compressPiece(h, *job.png, b, rows)) return nullptr;
  }
}

// Starts the compressing thread; false when the system will not make one
// (short of memory, or at the limit of the user's processes). pthreads
// report that where std::thread would throw and end the program. The
// writer takes none of the signals that end the program: the main thread
// does, wherever it is.
bool startWriter(pthread_t& writer, WriterJob& job) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  pthread_attr_t attributes;
  bool sized = pthread_attr_init(&attributes) == 0;
  if (sized) pthread_attr_setstacksize(&attributes, WRITER_STACK);
  bool started = pthread_create(&writer, sized ? &attributes : nullptr, writerMain, &job) == 0;
  if (sized) pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

// ---- Rendering a poster ------------------------------------------------------------

// Room for the work on one piece of rows, made once: the escape counts,
// |z|^2 and pixels of a span of samples, the sums of a piece's sampled
// pixels, and the two pieces of finished pixels that the render and the
// compressing thread hand to each other. Samples are drawn a span at a
// time, at most PIECE_PIXELS of them, cut across rows and across a row
// alike: at one sample a pixel straight into the finished pixels, at N
// into the sums of the N x N blocks. So no larger picture is ever held,
// and memory grows with the poster's width alone, whatever N.
struct PieceRoom {
  uint32_t pieceRows = 0;   // poster rows in a piece
  uint32_t spanPixels = 0;  // samples drawn at once
  std::unique_ptr<uint32_t[]> counts;
  std::unique_ptr<double[]> magnitudes;
  std::unique_ptr<uint8_t[]> samples;
  std::unique_ptr<uint32_t[]> sums;
  std::unique_ptr<uint8_t[]> pixels[2];
  std::unique_ptr<uint8_t*[]> rowPointers[2];
};

uint32_t clampRows(uint64_t rows, uint32_t most) {
  return rows < 1 ? 1 : rows > most ? most : static_cast<uint32_t>(rows);
}

// False when the memory cannot be had. (With the new handler that start-up
// sets, a failed allocation ends the program at once, with the same line
// renderPoster would print.)
bool makeRoom(PieceRoom& room, uint32_t height) {
  const PosterOptions& o = gOptions;
  uint64_t n = o.samples;
  room.pieceRows = clampRows(PIECE_PIXELS / (n * n * o.width), height);
  uint64_t pieceSamples = uint64_t(room.pieceRows) * n * n * o.width;
  room.spanPixels = static_cast<uint32_t>(std::min<uint64_t>(PIECE_PIXELS, pieceSamples));
  room.counts.reset(new (std::nothrow) uint32_t[room.spanPixels]);
  room.magnitudes.reset(new (std::nothrow) double[room.spanPixels]);
  if (room.counts == nullptr || room.magnitudes == nullptr) return false;
  if (n > 1) {
    room.samples.reset(new (std::nothrow) uint8_t[size_t(room.spanPixels) * 4]);
    room.sums.reset(new (std::nothrow) uint32_t[size_t(room.pieceRows) * o.width * 3]);
    if (room.samples == nullptr || room.sums == nullptr) return false;
  }
  size_t rowBytes = size_t(o.width) * 4;
  for (auto b : {0, 1}) {
    room.pixels[b].reset(new (std::nothrow) uint8_t[room.pieceRows * rowBytes]);
    room.rowPointers[b].reset(new (std::nothrow) uint8_t*[room.pieceRows]);
    if (room.pixels[b] == nullptr || room.rowPointers[b] == nullptr) return false;
    for (uint32_t r = 0; r < room.pieceRows; ++r) room.rowPointers[b][r] = &room.pixels[b][r * rowBytes];
  }
  return true;
}

// Samples first.. of the sample grid, in reading order, as 4 bytes a pixel,
// red first (the order libpng takes), the fourth unused.
void drawSpan(const PixelGrid& grid, uint64_t first, uint32_t count, PieceRoom& room,
              uint8_t* pixels) {
  static const uint32_t probe = 1;
  bool littleEndian = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  PixelPacking bytesRgb = littleEndian ? PixelPacking{0, 8, 16, 0, 0, 0, 0}
                                       : PixelPacking{24, 16, 8, 0, 0, 0, 0};
  const ViewRecord& v = gOptions.view;
  renderEscapeSpan(v.iteration, v.colouring, grid, first, count, v.limit, true, bytesRgb,
                   room.counts.get(), room.magnitudes.get(), pixels);
}

// Adds the span of samples first.. (drawn into room.samples) into the sums
// of the piece whose first poster row is pieceRow: each sample into the
// pixel whose N x N block holds it.
void addSamples(PieceRoom& room, uint64_t first, uint32_t count, uint32_t pieceRow) {
  const uint32_t n = gOptions.samples, width = gOptions.width;
  const uint64_t sampleWidth = uint64_t(n) * width;
  const uint8_t* sample = room.samples.get();
  for (uint64_t i = first, end = first + count; i < end;) {
    uint64_t row = i / sampleWidth;
    uint32_t column = static_cast<uint32_t>(i % sampleWidth);
    uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(sampleWidth - column, end - i));
    uint32_t* sum = &room.sums[(size_t(row / n - pieceRow) * width + column / n) * 3];
    for (uint32_t k = 0, phase = column % n; k < run; ++k, sample += 4) {
      sum[0] += sample[0];
      sum[1] += sample[1];
      sum[2] += sample[2];
      if (++phase == n) {
        phase = 0;
        sum += 3;
      }
    }
    i += run;
  }
}

// Poster rows firstRow.. into `pixels`: at one sample a pixel drawn
// there; else each channel the average of its N x N samples, rounded to
// nearest as (sum + N*N/2) / (N*N) in whole numbers.
void renderPiece(const PixelGrid& grid, uint32_t firstRow, uint32_t rows, PieceRoom& room,
                 uint8_t* pixels) {
  const uint32_t n = gOptions.samples;
  const uint64_t sampleWidth = uint64_t(n) * gOptions.width;
  const uint64_t first = uint64_t(firstRow) * n * sampleWidth;
  const uint64_t end = uint64_t(firstRow + rows) * n * sampleWidth;
  if (n > 1) std::fill(room.sums.get(), room.sums.get() + size_t(rows) * gOptions.width * 3, 0u);
  for (uint64_t i = first; i < end; i += room.spanPixels) {
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(room.spanPixels, end - i));
    if (n == 1) {
      drawSpan(grid, i, count, room, pixels + (i - first) * 4);
    } else {
      drawSpan(grid, i, count, room, room.samples.get());
      addSamples(room, i, count, firstRow);
    }
  }
  if (n == 1) return;
  const uint32_t block = n * n;
  for (size_t c = 0, p = 0, channels = size_t(rows) * gOptions.width * 3; c < channels;
       c += 3, p += 4) {
    for (int k = 0; k < 3; ++k) {
      pixels[p + k] = static_cast<uint8_t>((room.sums[c + k] + block / 2) / block);
    }
    pixels[p + 3] = 0;
  }
}

// The text chunks a poster carries: its view, size, samples and band.
struct PosterTexts {
  PngText texts[10];
  int count = 0;
  char line[512], names[VIEW_FIELDS][64], size[32], samples[16], band[32];
  ViewField fields[VIEW_FIELDS];
};

void fillTexts(PosterTexts& t) {
  const PosterOptions& o = gOptions;
  describeView(o.view, t.line, sizeof t.line);
  viewFields(o.view, t.fields);
  t.texts[t.count++] = {"Software", "quendrik-render " QUENDRIK_VERSION};
  t.texts[t.count++] = {"Comment", t.line};
  for (int i = 0; i < VIEW_FIELDS; ++i) {
    snprintf(t.names[i], sizeof t.names[i], "quendrik.%s", t.fields[i].name);
    t.texts[t.count++] = {t.names[i], t.fields[i].value};
  }
  snprintf(t.size, sizeof t.size, "%ux%u", o.width, o.height);
  t.texts[t.count++] = {"quendrik.size", t.size};
  if (o.samples > 1) {
    snprintf(t.samples, sizeof t.samples, "%u", o.samples);
    t.texts[t.count++] = {"quendrik.samples", t.samples};
  }
  if (o.bands > 1) {
    snprintf(t.band, sizeof t.band, "%u/%u", o.band, o.bands);
    t.texts[t.count++] = {"quendrik.band", t.band};
  }
}

// Renders the pieces of rows firstRow..endRow - 1 one after another, each
// handed to the compressing thread while the next is drawn; or, with no
// such thread (`png` given), compressed here before the next is drawn.
// False when the writer gave up.
bool renderPieces(PieceRoom& room, Handoff& handoff, uint32_t firstRow, uint32_t endRow,
                  PngWriter* png) {
  PixelGrid grid = sampleGrid(gOptions);
  Progress progress = startProgress(gOptions.file, gOptions.quiet);
  uint32_t row = firstRow;
  for (int b = 0; row < endRow; b ^= 1) {
    {
      std::unique_lock<std::mutex> lock(handoff.mutex);
      handoff.changed.wait(lock, [&] { return handoff.rows[b] == 0 || handoff.failed; });
      if (handoff.failed) return false;
    }
    uint32_t rows = endRow - row < room.pieceRows ? endRow - row : room.pieceRows;
    renderPiece(grid, row, rows, room, room.pixels[b].get());
    row += rows;
    {
      std::lock_guard<std::mutex> lock(handoff.mutex);
      handoff.rows[b] = rows;
      handoff.changed.notify_all();
    }
    if (png != nullptr && !compressPiece(handoff, *png, b, rows)) return false;
    showProgress(progress, row - firstRow, endRow - firstRow, row == endRow);
  }
  return true;
}

int renderPoster(int fd) {
  const PosterOptions& o = gOptions;
  uint32_t firstRow = static_cast<uint32_t>(uint64_t(o.band - 1) * o.height / o.bands);
  uint32_t endRow = static_cast<uint32_t>(uint64_t(o.band) * o.height / o.bands);
  PieceRoom room;
  if (!makeRoom(room, endRow - firstRow)) {
    complain("%s: %s", o.file, strerror(ENOMEM));
    return 1;
  }
  Handoff handoff;
  for (auto b : {0, 1}) handoff.rowPointers[b] = room.rowPointers[b].get();
  PosterTexts texts;
  fillTexts(texts);
  PngWriter png;
  bool ok = startPng(png, fd, o.width, endRow - firstRow, true, texts.texts, texts.count);
  if (ok) {
    WriterJob job{&handoff, &png};
    pthread_t writer;
    bool threaded = startWriter(writer, job);
    bool rendered = renderPieces(room, handoff, firstRow, endRow, threaded ? nullptr : &png);
    {
      std::lock_guard<std::mutex> lock(handoff.mutex);
      handoff.finished = true;
      handoff.changed.notify_all();
    }
    if (threaded) pthread_join(writer, nullptr);
    ok = rendered && !handoff.failed && endPng(png);
  }
  int failure = png.failure;
  freePng(png);
  if (ok) return 0;
  if (failure == 0) complain("%s: PNG: %s", o.file, lastPngError());
  return failure != 0 ? -failure : 1;
}

// ---- Joining bands ------------------------------------------------------------------

// The texts every band of one poster has alike: the view's four fields
// first, then its size and samples (absent at one sample a pixel).
const char* const RECORD_TEXTS[] = {"quendrik.view",    "quendrik.limit", "quendrik.iteration",
                                    "quendrik.colours", "quendrik.size",  "quendrik.samples"};
constexpr int RECORD_COUNT = static_cast<int>(std::size(RECORD_TEXTS));
using BandRecord = std::string[RECORD_COUNT];

// One band file as the join sees it before a byte is written.
struct BandFile {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t place = 0;  // K of "K/N", 0 for a band that does not carry its place
  uint32_t of = 0;     // N
  BandRecord record;
};

// "K/N" with 1 <= K <= N, whole numbers and nothing else.
bool readPlace(const std::string& text, uint32_t& place, uint32_t& of) {
  unsigned k = 0, n = 0;
  int end = 0;
  if (text.find_first_not_of("0123456789/") != std::string::npos ||
      sscanf(text.c_str(), "%9u/%9u%n", &k, &n, &end) != 2 || size_t(end) != text.size() ||
      k < 1 || k > n) {
    return false;
  }
  place = k;
  of = n;
  return true;
}

// Reads one band's header, place and record; false after saying why not.
bool readBand(const char* name, bool first, BandFile& band) {
  PngReader r;
  char why[400];
  if (!openPng(r, name, why, sizeof why)) {
    closePng(r);
    complain("%s: %s", name, why);
    return false;
  }
  const char* problem = nullptr;
  band.width = r.width;
  band.height = r.height;
  const std::string* place = pngText(r, "quendrik.band");
  if (!isPlainRgb(r)) {
    problem = "not an 8-bit RGB PNG as quendrik-render writes";
  } else if (place != nullptr && !readPlace(*place, band.place, band.of)) {
    problem = "its text quendrik.band does not read as K/N";
  } else if (place != nullptr) {
    for (int k = 0; k < RECORD_COUNT; ++k) {
      const std::string* value = pngText(r, RECORD_TEXTS[k]);
      band.record[k] = value != nullptr ? *value : "";
    }
    // The first band's record goes into the poster: it must be one that a
    // picture can have. The others must equal it.
    ViewRecord view{};
    uint32_t samples = 1;
    int found = first ? readPosterRecord(r, view, samples, why, sizeof why) : VIEW_FIELDS;
    if (found >= 0 && found != VIEW_FIELDS) snprintf(why, sizeof why, "carries no whole view");
    if (found != VIEW_FIELDS) problem = why;
  }
  closePng(r);
  if (problem != nullptr) complain("%s: %s", name, problem);
  return problem == nullptr;
}

// Bands that carry their place must be bands 1 to N of one poster, each
// once, top first: the first fault is named with the file it is in.
bool checkPlaces(const std::vector<const char*>& names, const std::vector<BandFile>& bands) {
  const uint32_t of = bands[0].of;
  std::vector<size_t> holder(size_t(of) + 1, SIZE_MAX);  // the file of each band
  for (size_t i = 0; i < bands.size(); ++i) {
    const BandFile& b = bands[i];
    if (b.of != of || !std::equal(std::begin(b.record), std::end(b.record), bands[0].record)) {
      complain("%s: a band of another poster than %s", names[i], names[0]);
      return false;
    }
    if (holder[b.place] != SIZE_MAX) {
      complain("%s: band %u/%u again (%s is band %u/%u)", names[i], b.place, of,
               names[holder[b.place]], b.place, of);
      return false;
    }
    holder[b.place] = i;
  }
  for (uint32_t k = 1; k <= of; ++k) {
    if (holder[k] != SIZE_MAX) continue;
    if (k - 1 < bands.size()) {
      complain("band %u/%u is missing: %s in its place is band %u/%u", k, of, names[k - 1],
               bands[k - 1].place, of);
    } else {
      complain("band %u/%u is missing: %zu bands given", k, of, bands.size());
    }
    return false;
  }
  for (size_t i = 0; i < bands.size(); ++i) {
    if (bands[i].place != i + 1) {
      complain("%s: band %u/%u given in place %zu (bands go top first)", names[i], bands[i].place,
               of, i + 1);
      return false;
    }
  }
  return true;
}

// The bands are checked before a byte is written: one width, plain RGB,
// and, when they carry their place, bands 1 to N of one poster in order.
// Fills the total height and the first band's record; 0, or the exit
// status after saying why not.
int checkBands(uint32_t& width, uint32_t& height, BandRecord& record) {
  const PosterOptions& o = gOptions;
  std::vector<BandFile> bands(o.inputs.size());
  uint64_t total = 0;
  for (size_t i = 0; i < o.inputs.size(); ++i) {
    if (!readBand(o.inputs[i], i == 0, bands[i])) return 1;
    if (bands[i].width != bands[0].width) {
      complain("%s: not as wide as %s (%u pixels, not %u)", o.inputs[i], o.inputs[0],
               bands[i].width, bands[0].width);
      return 1;
    }
    if ((bands[i].place != 0) != (bands[0].place != 0)) {
      complain("%s: some bands carry their place and some do not (%s %s)", o.inputs[i],
               o.inputs[0], bands[0].place != 0 ? "does" : "does not");
      return 1;
    }
    total += bands[i].height;
  }
  if (bands[0].place != 0 && !checkPlaces(o.inputs, bands)) return 1;
  if (total > 0x7FFFFFFF) {
    complain("%s: the bands are too tall together for one PNG", o.file);
    return 1;
  }
  width = bands[0].width;
  height = static_cast<uint32_t>(total);
  for (int k = 0; k < RECORD_COUNT; ++k) record[k] = bands[0].record[k];
  return 0;
}

int joinBands(int fd, uint32_t width, uint32_t height, const BandRecord& record) {
  const PosterOptions& o = gOptions;
  PngText texts[8];
  int textCount = 0;
  texts[textCount++] = {"Software", "quendrik-render " QUENDRIK_VERSION};
  ViewRecord view{};
  bool whole = !record[0].empty();
  for (int k = 0; k < 4; ++k) {
    whole = whole && readViewField(RECORD_TEXTS[k] + 9, record[k].c_str(), view);
  }
  char line[512];
  if (whole) {
    describeView(view, line, sizeof line);
    texts[textCount++] = {"Comment", line};
    for (int k = 0; k < RECORD_COUNT; ++k) {
      if (!record[k].empty()) texts[textCount++] = {RECORD_TEXTS[k], record[k].c_str()};
    }
  }
  PngWriter png;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t(width) * 3]);
  bool ok = row != nullptr && startPng(png, fd, width, height, false, texts, textCount);
  Progress progress = startProgress(o.file, o.quiet);
  uint64_t done = 0;
  for (size_t i = 0; i < o.inputs.size() && ok; ++i) {
    PngReader r;
    char why[300];
    if (!openPng(r, o.inputs[i], why, sizeof why)) {
      complain("%s: %s", o.inputs[i], why);
      closePng(r);
      freePng(png);
      return 1;
    }
    for (uint32_t y = 0; y < r.height && ok; ++y) {
      if (!readPngRow(r, row.get())) {
        complain("%s: a damaged PNG file (%s)", o.inputs[i], lastPngError());
        closePng(r);
        freePng(png);
        return 1;
      }
      uint8_t* rows[1] = {row.get()};
      ok = writePngRows(png, rows, 1);
    }
    closePng(r);
    done += r.height;
    showProgress(progress, done, height, false);
  }
  ok = ok && endPng(png);
  int failure = png.failure;
  freePng(png);
  if (!ok) {
    if (failure == 0) complain("%s: %s", o.file, row == nullptr ? strerror(ENOMEM) : lastPngError());
    return failure != 0 ? -failure : 1;
  }
  showProgress(progress, height, height, true);
  return 0;
}

// ---- Start-up, work, shutdown --------------------------------------------------------

int startUp(int argc, char** argv) {
  catchMemoryShortage();
  int status = readArguments(argc, argv, gOptions);
  if (status >= 0) return status;
  catchSignals();
  return checkOutput(gOptions.file, gOptions.force);
}

// The poster or the joined bands into the temporary file: 0 when written,
// else the exit status (a failed write: minus its errno, for shutdown).
int work(int fd) {
  if (!gOptions.join) return renderPoster(fd);
  uint32_t width = 0, height = 0;
  BandRecord record;
  int status = checkBands(width, height, record);
  if (status != 0) return status;
  return joinBands(fd, width, height, record);
}

int shutDown(int fd, int status) {
  if (status > 0) {
    abandonOutput(fd);
    return status;
  }
  return finishOutput(fd, gOptions.file, gOptions.force, -status) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int status = startUp(argc, argv);
  if (status >= 0) return closeStandardOutput(status);
  int fd = openTemporary(gOptions.file);
  if (fd < 0) return 1;
  return shutDown(fd, work(fd));
}
