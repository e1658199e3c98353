// A poster's text chunks, both ways: what a poster and joined bands carry,
// and the record read back from them.
#include "poster/texts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef QUENDRIK_VERSION
// Only a fallback for a build that sets no version; it has to be a string literal, since SOFTWARE
// is joined from adjacent literals.
#define QUENDRIK_VERSION "unknown"
#endif

static const char SOFTWARE[] = "quendrik-render " QUENDRIK_VERSION;

// Counting the digits first shuts out the blanks and signs that strtoul would accept. "08" passes
// as 8, while "008" has three digits and fails. `samples` is written only on success.
bool parseSamples(const char* text, uint32_t& samples) {
  size_t n = strspn(text, "0123456789");
  if (n == 0 || n > 2 || text[n] != '\0') return false;
  unsigned long value = strtoul(text, nullptr, 10);
  if (value < 1 || value > SAMPLES_MAX) return false;
  samples = static_cast<uint32_t>(value);
  return true;
}

// Ten digits at most keep strtoull from overflowing, yet 9999999999 does not fit 32 bits, so the
// range is tested on the 64-bit values before the casts. For "3/12" with '/', n is 1 and `second`
// starts at "12". `a` and `b` are written only on success.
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

// Parses into locals, so a size below SIDE_MIN leaves the caller's width and height as they were.
bool parseSize(const char* text, uint32_t& width, uint32_t& height) {
  uint32_t w = 0, h = 0;
  if (!parsePair(text, 'x', SIDE_MAX, w, h) || w < SIDE_MIN || h < SIDE_MIN) return false;
  width = w;
  height = h;
  return true;
}

// Expects a fresh `t`, as count is never reset here. The entries point into t's own buffers, so a
// copied or moved PosterTexts would still point into the old one. At most six texts besides the
// view's fields and the caller's are added, within the eight the array has room for.
void posterTexts(const Poster& o, PosterTexts& t) {
  describeView(o.view, t.line, sizeof t.line);
  namedViewFields(o.view, TEXT_SPACE, t.fields);
  t.texts[t.count++] = {"Software", SOFTWARE};
  t.texts[t.count++] = {"Comment", t.line};
  for (const NamedField& f : t.fields) t.texts[t.count++] = {f.name.text, f.value};
  t.sizeName = fieldName(TEXT_SPACE, SIZE_FIELD);
  snprintf(t.size, sizeof t.size, "%ux%u", o.width, o.height);
  t.texts[t.count++] = {t.sizeName.text, t.size};
  if (o.samples > 1) {
    t.samplesName = fieldName(TEXT_SPACE, SAMPLES_FIELD);
    snprintf(t.samples, sizeof t.samples, "%u", o.samples);
    t.texts[t.count++] = {t.samplesName.text, t.samples};
  }
  if (o.bands > 1) {
    t.bandName = fieldName(TEXT_SPACE, BAND_FIELD);
    snprintf(t.band, sizeof t.band, "%u/%u", o.band, o.bands);
    t.texts[t.count++] = {t.bandName.text, t.band};
  }
  // A deep poster's view in full: its view field's doubles are not it.
  if (deepPoster(o)) {
    t.exactName = fieldName(TEXT_SPACE, EXACT_FIELD);
    // Kept in `t` first, because c_str() must point into a string that lives as long as the entry.
    t.exact = exactText(o.exact);
    t.texts[t.count++] = {t.exactName.text, t.exact.c_str()};
  }
  for (size_t i = 0; i < o.texts.size() && i < POSTER_EXTRA_TEXTS; ++i) {
    t.texts[t.count++] = o.texts[i];
  }
}

// The bare names of a band's record, in its order.
static const char* bandFieldName(int k) {
  // Static, so that the name returned outlives the call; the view's values do not matter, only its
  // field names.
  static const ViewRecord any{};
  static ViewField fields[VIEW_FIELDS];
  if (k < VIEW_FIELDS) {
    viewFields(any, fields);
    return fields[k].name;
  }
  return k == VIEW_FIELDS ? SIZE_FIELD : k == VIEW_FIELDS + 1 ? SAMPLES_FIELD : EXACT_FIELD;
}

// Compares the texts character by character, so two spellings of one number differ, and an absent
// text equals an empty one.
bool operator==(const BandRecord& a, const BandRecord& b) {
  for (int k = 0; k < BAND_RECORD_FIELDS; ++k) {
    if (a.values[k] != b.values[k]) return false;
  }
  return true;
}

void readBandRecord(const PngReader& png, BandRecord& record) {
  for (int k = 0; k < BAND_RECORD_FIELDS; ++k) {
    const std::string* value = pngText(png, fieldName(TEXT_SPACE, bandFieldName(k)).text);
    record.values[k] = value != nullptr ? *value : "";
  }
}

// The entries point into the strings of `record`, which must outlive `t`. The band text is not
// among the record's fields, so a joined poster does not carry it.
void joinTexts(const BandRecord& record, JoinTexts& t) {
  t.texts[t.count++] = {"Software", SOFTWARE};
  ViewRecord view{};
  bool whole = !record.values[0].empty();
  for (int k = 0; k < VIEW_FIELDS; ++k) {
    whole = whole && readViewField(bandFieldName(k), record.values[k].c_str(), view);
  }
  // Without a whole view only the Software text is written: size, samples and exact view are left
  // out too.
  if (!whole) return;
  describeView(view, t.line, sizeof t.line);
  t.texts[t.count++] = {"Comment", t.line};
  for (int k = 0; k < BAND_RECORD_FIELDS; ++k) {
    if (record.values[k].empty()) continue;
    t.names[k] = fieldName(TEXT_SPACE, bandFieldName(k));
    t.texts[t.count++] = {t.names[k].text, record.values[k].c_str()};
  }
}

// Returns `why` itself, so the result serves both as a test and as the message; `why` is untouched
// when the record is possible.
const char* impossibleRecord(const ViewRecord& r, const char* kind, const char* space, char* why,
                             size_t whySize) {
  if (possibleRecord(r)) return nullptr;
  snprintf(why, whySize, "its %s%scolours (%s) does not go with %siteration (%s): no picture has both",
           kind, space, colourName(r.colouring),
           space, r.iteration == Iteration::cubic ? "cubic" : "quadratic");
  return why;
}

// A PNG's text chunks as a source of the record's fields.
static FieldLookup textOf(void* file, const char* name, std::string& value) {
  const std::string* text = pngText(*static_cast<const PngReader*>(file), name);
  if (text == nullptr) return FieldLookup::absent;
  value = *text;
  return FieldLookup::found;
}

std::string exactText(const ExactView& view) {
  return std::string(view.around ? "at " : "view ") + exactViewText(view);
}

bool readExactText(const std::string& text, ExactView& view, std::string* why) {
  // rfind from position 0 can match only at the start, so this is a prefix test; the 3 and 5 below
  // are the lengths of "at " and "view ".
  bool around = text.rfind("at ", 0) == 0;
  if (!around && text.rfind("view ", 0) != 0) {
    if (why != nullptr) *why = "neither \"view X0,X1,Y0,Y1\" nor \"at X,Y,WIDTH\"";
    return false;
  }
  return parseExactView(text.substr(around ? 3 : 5), around, &view, why);
}


// The outputs are filled as the reading goes, so after -1 they may hold part of a record and
// should not be used.
int readPosterRecord(const PngReader& png, ViewRecord& view, ExactView& exact, uint32_t& samples,
                     char* why, size_t whySize) {
  FieldsRead read =
      readNamedViewFields(TEXT_SPACE, textOf, const_cast<PngReader*>(&png), view);
  if (read.bad.text[0] != '\0') {
    snprintf(why, whySize, "its text %s does not read as a view's", read.bad.text);
    return -1;
  }
  // A poster's samples travel with its view; a picture without them has 1.
  FieldName samplesName = fieldName(TEXT_SPACE, SAMPLES_FIELD);
  const std::string* sampled = pngText(png, samplesName.text);
  samples = 1;
  // A text chunk may hold a zero byte, where c_str() would seem to end: "4", a zero and more would
  // otherwise read as 4.
  if (sampled != nullptr &&
      (sampled->find('\0') != std::string::npos || !parseSamples(sampled->c_str(), samples))) {
    snprintf(why, whySize, "its text %s does not read as 1 to %u", samplesName.text, SAMPLES_MAX);
    return -1;
  }
  // Judged only when every field was found, since a partial record may lack the iteration or the
  // colouring.
  if (read.found == VIEW_FIELDS &&
      impossibleRecord(view, "text ", TEXT_SPACE, why, whySize) != nullptr) {
    return -1;
  }
  FieldName exactName = fieldName(TEXT_SPACE, EXACT_FIELD);
  const std::string* exactValue = pngText(png, exactName.text);
  std::string reason;
  if (exactValue != nullptr && !readExactText(*exactValue, exact, &reason)) {
    snprintf(why, whySize, "its text %s does not read as an exact view (%s)", exactName.text,
             reason.c_str());
    return -1;
  }
  // With neither an exact text nor a view field found, `exact` stays as the caller had it.
  if (exactValue == nullptr && read.found > 0) exact = exactViewOfDoubles(view.bounds);
  return read.found;
}
