// What a command line asks of quendrik-render: the context that start-up
// reads (options.cpp) and the driver passes down, handing each library the
// plain part it needs (a Poster to the poster's stages, keyframes to the
// movie's path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "poster/poster.h"

// A movie's size when --size does not say, and its length and rate when
// --seconds and --fps do not.
inline constexpr uint32_t MOVIE_WIDTH = 1280;
inline constexpr uint32_t MOVIE_HEIGHT = 960;
inline constexpr uint32_t MOVIE_SECONDS = 10;
inline constexpr uint32_t MOVIE_FPS = 30;

// A zoom movie through keyframes (--movie). Its size and samples are the
// poster's (every frame is the poster of its view at that size).
struct MovieRequest {
  bool on;                        // --movie
  std::vector<ViewRecord> keys;   // the keyframes, in the order given
  std::vector<ExactView> exactKeys;  // each keyframe's view exactly, as given
  uint32_t seconds;
  uint32_t fps;
  uint32_t frames;                // seconds x fps
  uint32_t firstFrame, lastFrame; // --frames A-B, else 1-frames
  bool listFrames;                // --list-frames: the frames' views printed, nothing written
  std::string record;             // what every frame and the movie file carry (frames.h)
};

struct Request {
  Poster poster;  // the poster asked for, or the size, samples and name of a movie
  bool force;
  bool join;
  std::vector<const char*> inputs;  // --join's bands (or a movie's frames), in order
  MovieRequest movie;
};
