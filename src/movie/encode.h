// Movie files through FFmpeg's libraries: frames of exact pixels handed
// over one at a time and encoded on a thread of the encoder's own, into
// H.264 in an MP4 (yuv420p, its index first so that it streams) or FFV1
// in a Matroska file (lossless: its frames decode back to the exact
// pixels). FFmpeg is loaded only for a movie: the encoder lives in a
// module of its own (quendrik-encoder.so), loaded the first time a movie
// is opened, so that posters never map FFmpeg's libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

enum class MovieFormat { unknown, mp4, mkv };

// The format a movie file's name asks for, by its ending (any case).
inline MovieFormat movieFormatOf(const char* name) {
  size_t n = strlen(name);
  if (n > 4 && strcasecmp(name + n - 4, ".mp4") == 0) return MovieFormat::mp4;
  if (n > 4 && strcasecmp(name + n - 4, ".mkv") == 0) return MovieFormat::mkv;
  return MovieFormat::unknown;
}

// The sizes of frame a movie file takes, known before any frame is drawn:
// FFmpeg takes a picture of W x H only where (W + 128) x (H + 128) is
// under 2^31 / 8 (its bound on every picture's memory); an .mp4's sides
// are also even (yuv420p halves both) and at most 16384 (x264's bound).
// False when the size is taken, else true with the rule broken in `why`,
// worded to follow "WxH, and ".
inline bool movieSizeRefused(MovieFormat format, uint32_t width, uint32_t height, char* why,
                             size_t whySize) {
  constexpr uint64_t PICTURE_BOUND = (uint64_t(1) << 31) / 8;  // FFmpeg's av_image_check_size
  constexpr uint32_t X264_SIDE_MAX = 16384;
  if (format == MovieFormat::mp4 && (width % 2 != 0 || height % 2 != 0)) {
    snprintf(why, whySize, "an .mp4 takes even sides only");
  } else if (format == MovieFormat::mp4 && (width > X264_SIDE_MAX || height > X264_SIDE_MAX)) {
    snprintf(why, whySize, "an .mp4 takes sides of at most %u", X264_SIDE_MAX);
  } else if ((uint64_t(width) + 128) * (uint64_t(height) + 128) >= PICTURE_BOUND) {
    snprintf(why, whySize, "a movie takes frames of W x H with (W+128) x (H+128) under %llu only",
             static_cast<unsigned long long>(PICTURE_BOUND));
  } else {
    return false;
  }
  return true;
}

// A text the movie file carries in its metadata (the container's tags).
struct MovieTag {
  const char* name;
  const char* value;
};

struct MovieShape {
  MovieFormat format;
  uint32_t width, height;  // for mp4 both even
  uint32_t fps;
  const MovieTag* tags;
  int tagCount;
};

struct MovieEncoder;  // opaque; one movie being written

// Opens a movie written to `path` (a file that exists, empty: the caller's
// temporary file, put in place by the caller after finishMovie). Null on
// failure, with the reason in `why` (the encoder module missing or of
// another version, FFmpeg's own reason, no memory).
MovieEncoder* openMovie(const char* path, const MovieShape& shape, char* why, size_t whySize);

// Hands over the next frame: `pixels` holds height rows of width pixels, 4
// bytes a pixel (red, green, blue, unused), row after row. Converted before
// it returns (the caller may reuse the memory at once) and encoded on the
// encoder's thread while the caller draws the next. False on failure, with
// the reason in `why`, and the errno of a failed write (0 otherwise) in
// `writeError`.
bool submitMovieFrame(MovieEncoder* movie, const uint8_t* pixels, char* why, size_t whySize,
                      int& writeError);

// Encodes what is left, writes the index and closes the file. False on
// failure as for submitMovieFrame.
bool finishMovie(MovieEncoder* movie, char* why, size_t whySize, int& writeError);

// Frees the movie, finished or not (null is fine).
void freeMovie(MovieEncoder* movie);
