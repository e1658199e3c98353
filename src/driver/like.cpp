// The --like reader: the view a picture carries, a viewer's BMP by its
// extended attributes or a poster's PNG by its text chunks, taken into the
// poster asked for.
#include "driver/like.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config.h"
#include "poster/png.h"
#include "poster/texts.h"

namespace {

// A BMP's extended attributes (the viewer's saved pictures) as a source of
// the record's fields, read through the open file.
struct AttributeFile {
  int fd;
  char* why;
  size_t whySize;
};

FieldLookup attributeOf(void* file, const char* name, std::string& value) {
  AttributeFile& a = *static_cast<AttributeFile*>(file);
  char text[256];
  ssize_t n = fgetxattr(a.fd, name, text, sizeof text - 1);
  if (n < 0) {
    if (errno == ENODATA || errno == ENOTSUP) return FieldLookup::absent;
    if (errno == ERANGE) {
      snprintf(a.why, a.whySize, "its attribute %s is too long for a view's", name);
    } else {
      snprintf(a.why, a.whySize, "%s", strerror(errno));
    }
    return FieldLookup::failed;
  }
  value.assign(text, size_t(n));
  return FieldLookup::found;
}

// The view fields of a BMP's extended attributes: the number found, or -1
// with the reason in `why`.
int readAttributes(int fd, ViewRecord& read, char* why, size_t whySize) {
  AttributeFile file{fd, why, whySize};
  FieldsRead fields = readNamedViewFields(ATTRIBUTE_SPACE, attributeOf, &file, read);
  if (fields.failed) return -1;
  if (fields.bad.text[0] != '\0') {
    snprintf(why, whySize, "its attribute %s does not read as a view's", fields.bad.text);
    return -1;
  }
  return fields.found;
}

}  // namespace

bool readLike(const char* picture, Poster& o, char* why, size_t whySize) {
  ViewRecord read = o.view;
  ExactView exact;
  bool exactRead = false;
  uint32_t readSamples = 1, width = WINDOW_WIDTH, height = WINDOW_HEIGHT;
  int fd = openRegular(picture, why, whySize);
  if (fd < 0) return false;
  int found = readAttributes(fd, read, why, whySize);
  close(fd);
  if (found < 0) return false;
  if (found == VIEW_FIELDS &&
      impossibleRecord(read, "attribute ", ATTRIBUTE_SPACE, why, whySize) != nullptr) {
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
    found = readPosterRecord(png, read, exact, readSamples, why, whySize);
    exactRead = true;
    FieldName sizeName = fieldName(TEXT_SPACE, SIZE_FIELD);
    const std::string* size = pngText(png, sizeName.text);
    width = png.width;
    height = png.height;
    if (found >= 0 && size != nullptr &&
        (size->find('\0') != std::string::npos || !parseSize(size->c_str(), width, height))) {
      snprintf(why, whySize, "its text %s does not read as WxH, each side %u to %u",
               sizeName.text, SIDE_MIN, SIDE_MAX);
      found = -1;
    }
    closePng(png);
    if (found < 0) return false;
  }
  if (found != VIEW_FIELDS) {
    snprintf(why, whySize, "carries no whole view (%d of its %d fields)", found, VIEW_FIELDS);
    return false;
  }
  if (width < SIDE_MIN || height < SIDE_MIN) {
    snprintf(why, whySize, "is %ux%u, and a poster has %u pixels a side or more", width, height,
             SIDE_MIN);
    return false;
  }
  // The viewer's pictures carry doubles: their view is those exactly.
  if (!exactRead) exact = exactViewOfDoubles(read.bounds);
  o.view = read;
  o.exact = exact;
  o.samples = readSamples;
  o.width = width;
  o.height = height;
  return true;
}
