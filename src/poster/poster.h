// What every stage of quendrik-render shares: the program's name and
// limits, the poster asked for (the context that start-up reads and passes
// down to every stage) and what a stage reports back. Which exit status an
// outcome is, main.cpp alone decides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/record.h"

inline constexpr const char* PROGRAM = "quendrik-render";
// Each side: at least 2 pixels (the grid's step is the side over the pixels
// less one), at most a million (libpng's own reading limit).
inline constexpr uint32_t SIDE_MIN = 2;
inline constexpr uint32_t SIDE_MAX = 1000000;
// Anti-aliasing: each pixel the average of up to 16 x 16 exact samples.
inline constexpr uint32_t SAMPLES_MAX = 16;

// A movie's size when --size does not say, and its length and rate when
// --seconds and --fps do not.
inline constexpr uint32_t MOVIE_WIDTH = 1280;
inline constexpr uint32_t MOVIE_HEIGHT = 960;
inline constexpr uint32_t MOVIE_SECONDS = 10;
inline constexpr uint32_t MOVIE_FPS = 30;

// A zoom movie through keyframes (--movie), and the frame a poster is of
// when it is one. The size and samples are the poster's own (width,
// height, samples): every frame is the poster of its view at that size.
struct MovieOptions {
  bool on;                        // --movie
  std::vector<ViewRecord> keys;   // the keyframes, in the order given
  uint32_t seconds;
  uint32_t fps;
  uint32_t frames;                // seconds x fps
  uint32_t firstFrame, lastFrame; // --frames A-B, else 1-frames
  bool listFrames;                // --list-frames: the frames' views printed, nothing written
  std::string record;             // what every frame and the movie file carry (movie.h)
  uint32_t frame;                 // the poster is frame K of the movie; 0 when no frame
};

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
  std::vector<const char*> inputs;  // --join's bands (or a movie's frames), in order
  MovieOptions movie;
};

// What a stage did. Each says why it stopped before it returns, but for a
// failed write, which putting the file in place says (output.h).
enum class Outcome {
  goOn,      // done, and the next stage may start
  finished,  // all asked for is done (--help, --version)
  refused,   // an argument was refused
  failed,    // a file could not be read or written, or memory had
};

// The grid of the poster's samples: the poster's own at one sample a pixel,
// else that of the poster N times as wide and as tall, whose N x N blocks of
// pixels make the poster's pixels.
inline PixelGrid sampleGrid(const PosterOptions& o) {
  return gridFor(o.view.bounds.xMin, o.view.bounds.xMax, o.view.bounds.yMin, o.view.bounds.yMax,
                 o.samples * o.width, o.samples * o.height);
}
