// Movie files through FFmpeg's libraries, in the formats of formats.h:
// each frame handed over a few rows at a time, converted into the
// encoder's pixels as the rows come, and encoded when its last row is in.
// The caller decides on which thread (the sink's writer thread, while the
// next frame is drawn). FFmpeg is loaded only for a movie: the encoder
// lives in a module of its own (quendrik-encoder.so), loaded the first
// time a movie is opened, so that posters never map FFmpeg's libraries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "movie/formats.h"

// A text the movie file carries in its metadata (the container's tags).
struct MovieTag {
  const char* name;
  const char* value;
};

struct MovieShape {
  const MovieFormatRow* format;
  uint32_t width, height;  // as the format takes them (movieSizeRefused)
  uint32_t fps;
  bool padded;  // rows of 4 bytes a pixel (red, green, blue, unused), else of 3
  const MovieTag* tags;
  int tagCount;
};

struct MovieEncoder;  // opaque; one movie being written

// Opens a movie written to `path` (a file that exists, empty: the caller's
// temporary file, put in place by the caller after finishMovie). Null on
// failure, with the reason in `why` (the encoder module missing or of
// another version, FFmpeg's own reason, no memory).
MovieEncoder* openMovie(const char* path, const MovieShape& shape, char* why, size_t whySize);

// A frame, begun, given its rows in order and ended, which encodes it.
// `rows` point into one block of memory, a row after the other, and are
// converted before movieRows returns (the caller may reuse them at once).
// Each is false once the movie has failed: movieFailure says why.
bool beginMovieFrame(MovieEncoder* movie);
bool movieRows(MovieEncoder* movie, const uint8_t* const* rows, uint32_t count);
bool endMovieFrame(MovieEncoder* movie);

// Encodes what is left, writes the index and closes the file; false on
// failure, as above.
bool finishMovie(MovieEncoder* movie);

// Why the movie failed, first failure first, and the errno of a failed
// write in `writeError` (0 for any other failure).
void movieFailure(const MovieEncoder* movie, char* why, size_t whySize, int& writeError);

// Frees the movie, finished or not (null is fine).
void freeMovie(MovieEncoder* movie);
