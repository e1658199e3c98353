// The view record's text: %.17g for every double in the fields, which reads
// back to the same double, and strict reading, so that a picture's view is
// either read exactly or not at all. The readable line has the fewest
// digits that still read back exactly.
#include "view/record.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A view record becomes four named texts and is read back from them. viewFields alone sets the
// fields' order; the reader formats the record it is about to fill just to get those names, then
// looks each one up and hands its value to readViewField, which picks the parser. Parsers assign
// their result only after accepting the whole text, so a refused value leaves its member alone,
// while fields read before it stay changed.
const char* colourName(Colouring colouring) {
  return colouringRow(colouring).name;
}

void viewFields(const ViewRecord& r, ViewField (&fields)[VIEW_FIELDS]) {
  fields[0].name = VIEW_FIELD;
  // A double takes at most 24 characters here (-1.2345678901234567e-308), so four with three
  // commas need 99 and the NUL.
  snprintf(fields[0].value, sizeof fields[0].value, "%.17g,%.17g,%.17g,%.17g", r.bounds.xMin,
           r.bounds.xMax, r.bounds.yMin, r.bounds.yMax);
  fields[1].name = "limit";
  snprintf(fields[1].value, sizeof fields[1].value, "%u", r.limit);
  fields[2].name = "iteration";
  snprintf(fields[2].value, sizeof fields[2].value, "%s",
           r.iteration == Iteration::cubic ? "cubic" : "quadratic");
  fields[3].name = "colours";
  snprintf(fields[3].value, sizeof fields[3].value, "%s", colourName(r.colouring));
}

FieldName fieldName(const char* space, const char* name) {
  FieldName n;
  snprintf(n.text, sizeof n.text, "%s%s", space, name);
  return n;
}

void namedViewFields(const ViewRecord& r, const char* space, NamedField (&named)[VIEW_FIELDS]) {
  ViewField fields[VIEW_FIELDS];
  viewFields(r, fields);
  for (int i = 0; i < VIEW_FIELDS; ++i) {
    named[i].name = fieldName(space, fields[i].name);
    memcpy(named[i].value, fields[i].value, sizeof named[i].value);
  }
}

FieldsRead readNamedViewFields(const char* space, FieldSource source, void* file,
                               ViewRecord& record) {
  FieldsRead read{0, false, {""}};
  ViewField fields[VIEW_FIELDS];
  viewFields(record, fields);
  for (const ViewField& f : fields) {
    FieldName name = fieldName(space, f.name);
    std::string value;
    FieldLookup lookup = source(file, name.text, value);
    // The member keeps what the caller put there, and a count below VIEW_FIELDS shows that
    // something was absent.
    if (lookup == FieldLookup::absent) continue;
    if (lookup == FieldLookup::failed) {
      read.failed = true;
      return read;
    }
    // The parsers stop at the first NUL, so without the search "100", a NUL and more text would
    // pass as 100.
    if (value.find('\0') != std::string::npos || !readViewField(f.name, value.c_str(), record)) {
      read.bad = name;
      return read;
    }
    ++read.found;
  }
  return read;
}

bool possibleRecord(const ViewRecord& r) {
  // Fields are read independently, so quadratic with cubic colours reads without error and is
  // caught only here.
  return colouringRow(r.colouring).iteration == r.iteration;
}

// The shortest %g text that reads back to the very same double: 0.1 for
// the double nearest 0.1, where %.17g shows 0.10000000000000001. Bits are
// compared, so that -0 stays -0.
struct ShortNumber {
  char text[32];
};

static ShortNumber shortest(double value) {
  ShortNumber n;
  // 0.25 fails at one digit and stops at two; 17 digits bring back any finite double, so the last
  // try stands.
  for (int digits = 1; digits <= 17; ++digits) {
    snprintf(n.text, sizeof n.text, "%.*g", digits, value);
    double back = strtod(n.text, nullptr);
    if (memcmp(&back, &value, sizeof back) == 0) break;
  }
  return n;
}

void describeView(const ViewRecord& r, char* text, size_t size) {
  snprintf(text, size, "Quendrik view: x from %s to %s, y from %s to %s, limit %u, %s, %s colours",
           shortest(r.bounds.xMin).text, shortest(r.bounds.xMax).text,
           shortest(r.bounds.yMin).text, shortest(r.bounds.yMax).text, r.limit,
           r.iteration == Iteration::cubic ? "cubic" : "quadratic", colourName(r.colouring));
}

static bool parseDouble(const char* text, char end, double& value, const char** rest) {
  // strtod skips leading white space by itself, so it has to be refused first.
  if (*text == '\0' || isspace(static_cast<unsigned char>(*text))) return false;
  char* stop = nullptr;
  double v = strtod(text, &stop);
  // The finite test turns away "inf" and "nan", which strtod accepts, and 1e999, which overflows
  // to infinity.
  if (stop == text || *stop != end || !std::isfinite(v)) {
    return false;
  }
  value = v;
  *rest = stop;
  return true;
}

bool parseBounds(const char* text, ViewBounds& bounds) {
  double v[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    // "1,2,3" fails at its third number, which must end in a comma, and "1,2,3,4,5" at its fourth,
    // which must end the text.
    if (!parseDouble(p, i < 3 ? ',' : '\0', v[i], &p)) return false;
    if (i < 3) ++p;
  }
  bounds = ViewBounds{v[0], v[1], v[2], v[3]};
  return true;
}

bool parseLimit(const char* text, uint32_t& limit) {
  size_t digits = strspn(text, "0123456789");
  // Digits alone rule out the sign and spaces strtoull would take; ten at most cannot overflow it,
  // so 4294967296 reaches the range test intact.
  if (digits == 0 || text[digits] != '\0' || digits > 10) return false;
  unsigned long long v = strtoull(text, nullptr, 10);
  if (v < 1 || v > 0xFFFFFFFFull) return false;
  limit = static_cast<uint32_t>(v);
  return true;
}

bool parseColours(const char* text, Colouring& colouring) {
  const ColouringRow* row = colouringNamed(text);
  if (row != nullptr) colouring = row->colouring;
  return row != nullptr;
}

// A name added to viewFields needs a branch here too, or reading it back reports the field as bad.
bool readViewField(const char* name, const char* value, ViewRecord& r) {
  if (strcmp(name, VIEW_FIELD) == 0) return parseBounds(value, r.bounds);
  if (strcmp(name, "limit") == 0) return parseLimit(value, r.limit);
  if (strcmp(name, "colours") == 0) return parseColours(value, r.colouring);
  if (strcmp(name, "iteration") == 0) {
    if (strcmp(value, "quadratic") == 0) r.iteration = Iteration::quadratic;
    else if (strcmp(value, "cubic") == 0) r.iteration = Iteration::cubic;
    else return false;
    return true;
  }
  return false;
}
