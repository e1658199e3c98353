// The text chunks a poster carries: the view record's fields (named as
// view/record.h names them), a readable line, its size, samples and band
// (and a movie frame's place and movie);
// written for a poster and for joined bands, read back for --like and
// --join.
#pragma once

#include <cstddef>
#include <string>

#include "poster/png.h"
#include "poster/poster.h"

// A poster's texts, the strings they point into held beside them, and
// after them the texts its caller gives (a movie's frame: its place and
// the movie's record).
inline constexpr int POSTER_EXTRA_TEXTS = 4;
struct PosterTexts {
  PngText texts[8 + VIEW_FIELDS + POSTER_EXTRA_TEXTS];
  int count = 0;
  char line[512], size[32], samples[16], band[32];
  std::string exact;
  NamedField fields[VIEW_FIELDS];
  FieldName sizeName, samplesName, bandName, exactName;
};
void posterTexts(const Poster& o, PosterTexts& t);

// The values a poster's texts carry that the command line takes too.
// A whole number from 1 to SAMPLES_MAX and nothing else.
bool parseSamples(const char* text, uint32_t& samples);
// WxH, each side SIDE_MIN to SIDE_MAX, and nothing else.
bool parseSize(const char* text, uint32_t& width, uint32_t& height);
// "A/B", "AxB" or "A-B" (`between`): two whole numbers from 1 up to `most`
// and nothing else.
bool parsePair(const char* text, char between, uint32_t most, uint32_t& a, uint32_t& b);

// The texts every band of one poster has alike: the view's fields first,
// then its size, samples (absent at one sample a pixel) and exact view
// (absent but for a deep poster). Empty for a text the band lacks.
inline constexpr int BAND_RECORD_FIELDS = VIEW_FIELDS + 3;
struct BandRecord {
  std::string values[BAND_RECORD_FIELDS];
};
bool operator==(const BandRecord& a, const BandRecord& b);
void readBandRecord(const PngReader& png, BandRecord& record);

// The texts of bands joined: their record as the first band carries it,
// with the readable line when it holds a whole view.
struct JoinTexts {
  PngText texts[BAND_RECORD_FIELDS + 2];
  int count = 0;
  char line[512];
  FieldName names[BAND_RECORD_FIELDS];
};
void joinTexts(const BandRecord& record, JoinTexts& t);

// A deep poster's exact view as its text writes it ("view X0,X1,Y0,Y1" or
// "at X,Y,WIDTH"), and read back; false with why not.
std::string exactText(const ExactView& view);
bool readExactText(const std::string& text, ExactView& view, std::string* why);

// The view a poster's text chunks carry, read into `view` (its samples into
// `samples`, 1 when it carries none; its exact view into `exact`, from its
// exact text or else its view field's): the number of the view's fields
// found, or -1 with the reason in `why` for a field that does not read or
// a record that no picture can have.
int readPosterRecord(const PngReader& png, ViewRecord& view, ExactView& exact, uint32_t& samples,
                     char* why, size_t whySize);

// Why a record read whole is one no picture can have, or null: each
// iteration has its own colourings. `kind` and `space` name the fields as
// the file holds them ("attribute ", ATTRIBUTE_SPACE).
const char* impossibleRecord(const ViewRecord& r, const char* kind, const char* space, char* why,
                             size_t whySize);
