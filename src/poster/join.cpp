// Joining bands: each band's header, place and record read and checked
// against the others before a byte is written; then the bands' rows, in
// order, handed to the sink as its producer.
#include "poster/join.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "poster/output.h"
#include "poster/plan.h"
#include "poster/png.h"
#include "poster/progress.h"
#include "poster/texts.h"

namespace {

// One band file as the join sees it before a byte is written.
struct BandFile {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t place = 0;  // K of "K/N", 0 for a band that does not carry its place
  uint32_t of = 0;     // N
  BandRecord record;
  bool poster = false;  // carries no place but a view: a whole poster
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

}  // namespace

bool openJoinedPng(PngReader& r, const char* name) {
  char why[400];
  const char* problem = nullptr;
  if (!openPng(r, name, why, sizeof why)) {
    problem = why;
  } else if (!isPlainRgb(r)) {
    problem = "not an 8-bit RGB PNG as quendrik-render writes";
  }
  if (problem == nullptr) return true;
  closePng(r);
  complain("%s: %s", name, problem);
  return false;
}

namespace {

// Reads one band's header, place and record; false after saying why not.
bool readBand(const char* name, bool first, BandFile& band) {
  PngReader r;
  if (!openJoinedPng(r, name)) return false;
  char why[400];
  const char* problem = nullptr;
  band.width = r.width;
  band.height = r.height;
  FieldName placeName = fieldName(TEXT_SPACE, BAND_FIELD);
  const std::string* place = pngText(r, placeName.text);
  if (place != nullptr && !readPlace(*place, band.place, band.of)) {
    snprintf(why, sizeof why, "its text %s does not read as K/N", placeName.text);
    problem = why;
  } else if (place != nullptr) {
    readBandRecord(r, band.record);
    // The first band's record goes into the poster: it must be one that a
    // picture can have. The others must equal it.
    ViewRecord view{};
    uint32_t samples = 1;
    ExactView exact;
    int found = first ? readPosterRecord(r, view, exact, samples, why, sizeof why) : VIEW_FIELDS;
    if (found >= 0 && found != VIEW_FIELDS) snprintf(why, sizeof why, "carries no whole view");
    if (found != VIEW_FIELDS) problem = why;
  } else {
    band.poster = pngText(r, fieldName(TEXT_SPACE, VIEW_FIELD).text) != nullptr;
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
    if (b.of != of || !(b.record == bands[0].record)) {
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
  // Each band as tall and as wide as its place in the poster its texts
  // name: a file of other rows under a band's texts would make a poster
  // that is not the one they say.
  uint32_t width = 0, height = 0;
  const std::string& size = bands[0].record.values[VIEW_FIELDS];
  if (!parseSize(size.c_str(), width, height) || height < of) {
    complain("%s: its text %s does not read as the poster's size", names[0],
             fieldName(TEXT_SPACE, SIZE_FIELD).text);
    return false;
  }
  for (size_t i = 0; i < bands.size(); ++i) {
    RowRange rows = bandRows(height, bands[i].place, of);
    if (bands[i].width != width || bands[i].height != rows.end - rows.first) {
      complain("%s: %ux%u, but band %u/%u of a %s poster is %ux%u", names[i], bands[i].width,
               bands[i].height, bands[i].place, of, size.c_str(), width, rows.end - rows.first);
      return false;
    }
  }
  return true;
}

// The bands are checked before a byte is written: one width, plain RGB,
// and, when they carry their place, bands 1 to N of one poster in order.
// Fills the total height and the first band's record; false after saying
// why not.
bool checkBands(const char* file, const std::vector<const char*>& inputs, uint32_t& width,
                uint32_t& height, BandRecord& record) {
  std::vector<BandFile> bands(inputs.size());
  uint64_t total = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!readBand(inputs[i], i == 0, bands[i])) return false;
    if (bands[i].width != bands[0].width) {
      complain("%s: not as wide as %s (%u pixels, not %u)", inputs[i], inputs[0],
               bands[i].width, bands[0].width);
      return false;
    }
    if ((bands[i].place != 0) != (bands[0].place != 0)) {
      complain("%s: some bands carry their place and some do not (%s %s)", inputs[i],
               inputs[0], bands[0].place != 0 ? "does" : "does not");
      return false;
    }
    total += bands[i].height;
  }
  if (bands[0].place != 0 && !checkPlaces(inputs, bands)) return false;
  // Whole posters stacked would make a picture of no view their texts say:
  // a poster's rows are joined from its bands.
  for (size_t i = 0; bands[0].place == 0 && bands.size() > 1 && i < bands.size(); ++i) {
    if (bands[i].poster) {
      complain("%s: a whole poster, not a band (--join joins the bands of one poster)",
               inputs[i]);
      return false;
    }
  }
  if (total > 0x7FFFFFFF) {
    complain("%s: the bands are too tall together for one PNG", file);
    return false;
  }
  width = bands[0].width;
  height = static_cast<uint32_t>(total);
  record = bands[0].record;
  return true;
}

// The join's state between pieces: the band being read and the rows done.
struct Joining {
  const std::vector<const char*>& inputs;
  size_t next = 0;  // the next band to open
  PngReader band{};
  bool open = false;
  uint32_t bandRow = 0;  // rows read of the open band
  uint64_t done = 0;     // rows of the bands closed
  uint32_t width = 0;  // of every band
  uint64_t height = 0;
  Progress progress{};
};

// Opens the next band; false after saying why not.
bool openNextBand(Joining& j) {
  const char* name = j.inputs[j.next++];
  char why[300];
  j.open = openPng(j.band, name, why, sizeof why);
  j.bandRow = 0;
  if (!j.open) {
    complain("%s: %s", name, why);
    closePng(j.band);
  }
  return j.open;
}

void closeBand(Joining& j) {
  j.done += j.band.height;
  closePng(j.band);
  j.open = false;
  showProgress(j.progress, j.done, j.height, false);
}

bool readRows(void* context, uint8_t* pixels, uint32_t rows) {
  Joining& j = *static_cast<Joining*>(context);
  for (uint32_t k = 0; k < rows; ++k) {
    if (!j.open && !openNextBand(j)) return false;
    if (!readPngRow(j.band, pixels + k * size_t(j.width) * 3)) {
      complain("%s: a damaged PNG file (%s)", j.inputs[j.next - 1], j.band.error);
      closePng(j.band);
      j.open = false;
      return false;
    }
    // A band is closed as soon as its last row is read.
    if (++j.bandRow == j.band.height) closeBand(j);
  }
  return true;
}

}  // namespace

Outcome joinBands(const char* file, const std::vector<const char*>& inputs, bool quiet, int fd,
                  int& writeError) {
  uint32_t width = 0, height = 0;
  BandRecord record;
  if (!checkBands(file, inputs, width, height, record)) return Outcome::failed;
  JoinTexts texts;
  joinTexts(record, texts);
  Joining joining{inputs};
  joining.width = width;
  joining.height = height;
  joining.progress = startProgress(file, quiet);
  // Pieces of as many rows as a poster at one sample a pixel.
  uint32_t pieceRows = planPieces(width, 1, height).pieceRows;
  PngShape shape{width, height, false, texts.texts, texts.count};
  bool joined = sinkPngFile(file, fd, shape, pieceRows, {readRows, &joining}, writeError);
  if (joining.open) closePng(joining.band);
  if (!joined) return Outcome::failed;
  showProgress(joining.progress, height, height, true);
  return Outcome::goOn;
}
