// The view a picture was drawn from, as both programs write it beside the
// picture and read it back: the rectangle, the limit, the iteration and the
// colours. The same few named fields go into a poster's PNG text chunks
// (quendrik.NAME) and into a saved BMP's extended attributes
// (user.quendrik.NAME), with one readable line beside them; numbers are
// written so that they read back exactly. The fields' names, in either
// namespace, are made here alone. Plain text in, plain text out: the files
// themselves are asked through the caller's lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/render.h"
#include "render/grid.h"

struct ViewRecord {
  ViewBounds bounds;
  uint32_t limit;
  Iteration iteration;
  Colouring colouring;  // smoothGrey, threeSine or cubicTable
};

// The named fields of a record: "view" (X0,X1,Y0,Y1 as the --view option
// takes it), "limit", "iteration" (quadratic or cubic) and "colours" (grey,
// sine or cubic).
inline constexpr int VIEW_FIELDS = 4;
struct ViewField {
  const char* name;
  char value[128];
};
void viewFields(const ViewRecord& record, ViewField (&fields)[VIEW_FIELDS]);

// Where the fields go: the viewer's saved BMPs carry them as extended
// attributes, quendrik-render's posters as PNG text chunks.
inline constexpr const char ATTRIBUTE_SPACE[] = "user.quendrik.";
inline constexpr const char TEXT_SPACE[] = "quendrik.";
// The first of the view's own fields, the rectangle.
inline constexpr const char VIEW_FIELD[] = "view";
// What a poster carries besides the view's fields, in TEXT_SPACE: its size
// (WxH), its samples (N, absent at 1) and its band (K/N, absent for a
// whole poster).
inline constexpr const char SIZE_FIELD[] = "size";
inline constexpr const char SAMPLES_FIELD[] = "samples";
// A deep poster's view exactly, past the doubles of its view field: "view
// X0,X1,Y0,Y1" or "at X,Y,WIDTH", decimal numbers of any length.
inline constexpr const char EXACT_FIELD[] = "exact";
inline constexpr const char BAND_FIELD[] = "band";
// What a movie's PNG frame carries besides: its place ("K of N") and the
// movie's record, which the movie file carries too (movie/frames.h).
inline constexpr const char FRAME_FIELD[] = "frame";
inline constexpr const char MOVIE_FIELD[] = "movie";

// A field's full name in a namespace: SPACE NAME.
struct FieldName {
  char text[64];
};
FieldName fieldName(const char* space, const char* name);

// The record's fields under their full names in `space`, to be written.
struct NamedField {
  FieldName name;
  char value[128];
};
void namedViewFields(const ViewRecord& record, const char* space,
                     NamedField (&fields)[VIEW_FIELDS]);

// How a file answers for one field, asked by its full name: found, with
// the value whole (a NUL inside included); absent; or failed, the caller
// having kept why.
enum class FieldLookup { found, absent, failed };
using FieldSource = FieldLookup (*)(void* file, const char* name, std::string& value);
// What reading the fields back gave.
struct FieldsRead {
  int found;       // fields read into the record
  bool failed;     // a lookup failed: the source knows why
  FieldName bad;   // else, when not empty, the field whose value does not read
};
// Reads the fields of `space` from `file` into `record`, as namedViewFields
// wrote them. Stops at the first failure; a value with a NUL in it does not
// read.
FieldsRead readNamedViewFields(const char* space, FieldSource source, void* file,
                               ViewRecord& record);

// Whether a picture can have this record: the cubic iteration has its own
// colours, and only it has them.
bool possibleRecord(const ViewRecord& record);

// One field read into the record; false, leaving it as it was, for a value
// that does not read or a name that is not a field's.
bool readViewField(const char* name, const char* value, ViewRecord& record);

// The readable line: what a file manager shows as the picture's comment,
// each number in the fewest digits that read back to the same double.
void describeView(const ViewRecord& record, char* text, size_t size);

// "X0,X1,Y0,Y1": four finite numbers and nothing else.
bool parseBounds(const char* text, ViewBounds& bounds);
// A whole decimal number from 1 to 4294967295 and nothing else.
bool parseLimit(const char* text, uint32_t& limit);
// "grey", "sine" or "cubic".
bool parseColours(const char* text, Colouring& colouring);
const char* colourName(Colouring colouring);
