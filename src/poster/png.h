// PNG files through libpng, knowing only rows and text pairs: a PNG
// written row by row to a file descriptor, and one read back row by row
// with its text chunks.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "poster/sink.h"

// A PNG being written, row by row, to a file descriptor.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int fd = -1;
  int failure = 0;  // errno of the first failed write; later writes are dropped
  char error[160] = "";  // libpng's reason for its last failure
};
// Text chunks to carry: name and value pairs.
struct PngText {
  const char* name;
  const char* value;
};
// Starts an 8-bit RGB PNG of width x height; rows are then given as 3 bytes
// a pixel (red, green, blue) or, `padded`, as 4 with the fourth ignored.
bool startPng(PngWriter& w, int fd, uint32_t width, uint32_t height, bool padded,
              const PngText* texts, int textCount);
bool writePngRows(PngWriter& w, uint8_t* const* rows, uint32_t count);
bool endPng(PngWriter& w);
void freePng(PngWriter& w);

// A PNG file's shape: its size, its rows' pixels (4 bytes, the fourth
// ignored, or 3) and the texts it carries.
struct PngShape {
  uint32_t width;
  uint32_t height;
  bool padded;
  const PngText* texts;
  int textCount;
};
// Writes the PNG into fd through the sink (sink.h), the producer making
// its rows `pieceRows` at a time on this thread while the sink's compresses
// the last: true when written; else false, after one line naming `file`,
// but for a failed write, whose errno is left in `writeError` for putting
// the file in place to say, and for the producer's failure, which the
// producer has said.
bool sinkPngFile(const char* file, int fd, const PngShape& shape, uint32_t pieceRows,
                 Producer producer, int& writeError);

// Opens a file to read, which must be a regular file: a folder, FIFO,
// device or socket is refused at once (a FIFO would wait for a writer for
// ever). Returns the descriptor, or -1 with the reason in `why`.
int openRegular(const char* name, char* why, size_t whySize);

// A PNG being read, row by row.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  // Its tEXt chunks before the pixels, read byte for byte (libpng's own
  // reading would end a text at a NUL byte and hide what follows).
  std::vector<std::pair<std::string, std::string>> texts;
  char error[160] = "";  // libpng's reason for its last failure
};
// Opens a PNG and reads its header and the text chunks before its pixels;
// on failure fills `why`.
bool openPng(PngReader& r, const char* name, char* why, size_t whySize);
// The value of tEXt chunk `name` (the first, if several), or null.
const std::string* pngText(const PngReader& r, const char* name);
// Reads the next row (8-bit RGB: 3 bytes a pixel); false on a damaged file.
// The caller checks the format: isPlainRgb.
bool isPlainRgb(PngReader& r);
bool readPngRow(PngReader& r, uint8_t* row);
// After the last row: reads the file to its end chunk; false on a damaged
// or cut-short file.
bool readPngEnd(PngReader& r);
void closePng(PngReader& r);
