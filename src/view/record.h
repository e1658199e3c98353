// The view a picture was drawn from, as both programs write it beside the
// picture and read it back: the rectangle, the limit, the iteration and the
// colours. The same few named fields go into a poster's PNG text chunks and
// into a saved BMP's extended attributes (user.quendrik.NAME), with one
// readable line beside them; numbers are written so that they read back
// exactly. Plain text in, plain text out: no files here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/render.h"
#include "view/grid.h"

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
