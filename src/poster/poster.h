// quendrik-render's parts: what the command line asks for, the output file
// (a temporary file beside it, renamed into place; removed on a signal or
// failure), the progress line and the PNG files it writes and reads.
#pragma once

#include <png.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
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
// Ends the program on SIGINT, SIGTERM, SIGHUP and every other signal that
// would end it and can be caught, with the temporary file removed, and has writes past the file-size limit fail (EFBIG) instead of
// ending it.
void catchSignals();
// Whether `file` is "-", standard output: the PNG streamed there as it is
// made, with no temporary file.
bool isStandardOutput(const char* file);
// Before any work: whether `file` can be written. -1 to go on, else the
// exit status after one line: standard output on a terminal (2); a folder,
// a device, FIFO or socket under the name (1), which even --force never
// replaces; a file there without `force` (1). Clears away the temporary
// files of processes that no longer run from the folder it goes in.
int checkOutput(const char* file, bool force);
// Opens the temporary file beside `file` (or standard output for "-"); on
// failure prints why and returns -1. The file is removed if a signal ends
// the program before it is renamed into place.
int openTemporary(const char* file);
// Flushes the temporary file to disk, closes it and renames it into place,
// replacing an existing `file` only with `force`. `failure` is the errno of
// a write that failed before (0 when none did). On failure prints why,
// removes the temporary file and returns false.
bool finishOutput(int fd, const char* file, bool force, int failure);
// Removes the temporary file after a failure reported by the caller.
void abandonOutput(int fd);
// Closes standard output and returns `status`, or 1 after one line on
// stderr when what was written to it did not all reach it.
int closeStandardOutput(int status);
// One line on stderr: "quendrik-render: " and the text.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- The progress line (progress.cpp) ------------------------------------------------

// The progress of one poster or join on standard error, shown only when
// that is a terminal and --quiet was not given.
struct Progress {
  bool shown;
  const char* file;  // the poster's name, shown while the terminal is wide enough
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last;  // of the last update shown
};
Progress startProgress(const char* file, bool quiet);
// Redraws the line, at most every quarter second but for the `last` one,
// which ends it with a line break.
void showProgress(Progress& p, uint64_t done, uint64_t total, bool last);
// Clears a progress line on screen, so that a message starts a line of its
// own. Only async-signal-safe calls: the signal handler clears it too.
void clearProgress();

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
void closePng(PngReader& r);
// libpng's reason for the last failure of the calls above.
const char* lastPngError();

// The view a poster's text chunks carry (options.cpp), read into `view`
// (its samples into `samples`, 1 when it carries none): the number of the
// view's fields found, or -1 with the reason in `why` for a field that does
// not read or a record that no picture can have.
int readPosterRecord(const PngReader& png, ViewRecord& view, uint32_t& samples, char* why,
                     size_t whySize);
