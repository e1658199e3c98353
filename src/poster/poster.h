// quendrik-render's parts: what the command line asks for, the output file
// (a temporary file beside it, renamed into place; removed on a signal or
// failure) and the PNG files it writes and reads.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "view/record.h"

inline constexpr const char* PROGRAM = "quendrik-render";
// Each side: at least 2 pixels (the grid's step is the side over the pixels
// less one), at most a million (libpng's own reading limit).
inline constexpr uint32_t SIDE_MAX = 1000000;
// Anti-aliasing: each pixel the average of up to 16 x 16 exact samples.
inline constexpr uint32_t SAMPLES_MAX = 16;

struct PosterOptions {
  ViewRecord view;
  uint32_t width;
  uint32_t height;
  uint32_t samples;  // N: each pixel the average of N x N pixels of an N times larger poster
  uint32_t band;   // 1-based; 1 of 1 is the whole poster
  uint32_t bands;
  bool force;
  bool quiet;
  bool join;
  const char* file;
  std::vector<const char*> inputs;  // --join's bands, in order
};

// The grid of the poster's samples: the poster's own at one sample a pixel,
// else that of the poster N times as wide and as tall, whose N x N blocks of
// pixels make the poster's pixels.
inline PixelGrid sampleGrid(const PosterOptions& o) {
  return gridFor(o.view.bounds.xMin, o.view.bounds.xMax, o.view.bounds.yMin, o.view.bounds.yMax,
                 o.samples * o.width, o.samples * o.height);
}

// ---- The command line (options.cpp) ------------------------------------------

// Reads the arguments into `options`. Returns -1 to go on, or the exit
// status to end with at once: 0 after --help or --version, 2 after one line
// on stderr naming the rejected argument and why.
int readArguments(int argc, char** argv, PosterOptions& options);

// ---- The output file (output.cpp) ---------------------------------------------

// Has a failed allocation inside the C++ library end the program with one
// line, status 1 and the temporary file removed, as any other failure does.
void catchMemoryShortage();
// Ends the program so at once: one line, the temporary file removed.
[[noreturn]] void endForLackOfMemory();
// Ends the program on SIGINT, SIGTERM and SIGHUP with the temporary file
// removed, and has writes past the file-size limit fail (EFBIG) instead of
// ending it.
void catchSignals();
// Opens the temporary file beside `file`; on failure prints why and returns
// -1. The file is removed if a signal ends the program before it is
// renamed into place.
int openTemporary(const char* file);
// Flushes the temporary file to disk, closes it and renames it into place,
// replacing an existing `file` only with `force`. `failure` is the errno of
// a write that failed before (0 when none did). On failure prints why,
// removes the temporary file and returns false.
bool finishOutput(int fd, const char* file, bool force, int failure);
// Removes the temporary file after a failure reported by the caller.
void abandonOutput(int fd);
// One line on stderr: "quendrik-render: " and the text.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- PNG files (png.cpp) -------------------------------------------------------------

// A PNG being written, row by row, to a file descriptor.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  int fd = -1;
  int failure = 0;  // errno of the first failed write; later writes are dropped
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

// A PNG being read, row by row.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
};
// Opens a PNG and reads its header and the text chunks before its pixels;
// on failure fills `why`.
bool openPng(PngReader& r, const char* name, char* why, size_t whySize);
// The value of text chunk `name`, or null.
const char* pngText(PngReader& r, const char* name);
// Reads the next row (8-bit RGB: 3 bytes a pixel); false on a damaged file.
// The caller checks the format: isPlainRgb.
bool isPlainRgb(PngReader& r);
bool readPngRow(PngReader& r, uint8_t* row);
void closePng(PngReader& r);
// libpng's reason for the last failure of the calls above.
const char* lastPngError();
