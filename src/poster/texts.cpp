// A poster's text chunks, both ways: what a poster and joined bands carry,
// and the record read back from them.
#include "poster/texts.h"

#include <cstdio>

#include "movie/frames.h"
#include "poster/options.h"

#ifndef QUENDRIK_VERSION
#define QUENDRIK_VERSION "unknown"
#endif

static const char SOFTWARE[] = "quendrik-render " QUENDRIK_VERSION;

void posterTexts(const PosterOptions& o, PosterTexts& t) {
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
  if (o.movie.frame != 0) {
    snprintf(t.frame, sizeof t.frame, "%u of %u", o.movie.frame, o.movie.frames);
    t.texts[t.count++] = {FRAME_TEXT, t.frame};
    t.texts[t.count++] = {MOVIE_TEXT, o.movie.record.c_str()};
  }
}

// The bare names of a band's record, in its order.
static const char* bandFieldName(int k) {
  static const ViewRecord any{};
  static ViewField fields[VIEW_FIELDS];
  if (k < VIEW_FIELDS) {
    viewFields(any, fields);
    return fields[k].name;
  }
  return k == VIEW_FIELDS ? SIZE_FIELD : SAMPLES_FIELD;
}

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

void joinTexts(const BandRecord& record, JoinTexts& t) {
  t.texts[t.count++] = {"Software", SOFTWARE};
  ViewRecord view{};
  bool whole = !record.values[0].empty();
  for (int k = 0; k < VIEW_FIELDS; ++k) {
    whole = whole && readViewField(bandFieldName(k), record.values[k].c_str(), view);
  }
  if (!whole) return;
  describeView(view, t.line, sizeof t.line);
  t.texts[t.count++] = {"Comment", t.line};
  for (int k = 0; k < BAND_RECORD_FIELDS; ++k) {
    if (record.values[k].empty()) continue;
    t.names[k] = fieldName(TEXT_SPACE, bandFieldName(k));
    t.texts[t.count++] = {t.names[k].text, record.values[k].c_str()};
  }
}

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

int readPosterRecord(const PngReader& png, ViewRecord& view, uint32_t& samples, char* why,
                     size_t whySize) {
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
  if (sampled != nullptr &&
      (sampled->find('\0') != std::string::npos || !parseSamples(sampled->c_str(), samples))) {
    snprintf(why, whySize, "its text %s does not read as 1 to %u", samplesName.text, SAMPLES_MAX);
    return -1;
  }
  if (read.found == VIEW_FIELDS &&
      impossibleRecord(view, "text ", TEXT_SPACE, why, whySize) != nullptr) {
    return -1;
  }
  return read.found;
}
