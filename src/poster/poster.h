// What the poster library's stages share: the program's name and limits,
// the poster to draw (a plain description its caller fills in and passes
// down to every stage) and what a stage reports back. Which exit status an
// outcome is, the driver alone decides.
#pragma once

#include <cstdint>
#include <vector>

#include "deep/deep.h"
#include "poster/png.h"
#include "view/record.h"

inline constexpr const char* PROGRAM = "quendrik-render";
// Each side: at least 2 pixels (the grid's step is the side over the pixels
// less one), at most a million (libpng's own reading limit).
inline constexpr uint32_t SIDE_MIN = 2;
inline constexpr uint32_t SIDE_MAX = 1000000;
// Anti-aliasing: each pixel the average of up to 16 x 16 exact samples.
inline constexpr uint32_t SAMPLES_MAX = 16;

// A poster: the view at a size and samples, the whole of it or one band of
// its rows, written under `file`. The view is `exact`, as given; `view`
// holds its nearest doubles (and the limit, iteration and colours), which
// draw it wherever double resolves its grid (deep.h's threshold), and the
// deep renderer draws it past that.
struct Poster {
  ViewRecord view;
  ExactView exact;
  uint32_t width;
  uint32_t height;
  uint32_t samples;  // N: each pixel the average of N x N pixels of an N times larger poster
  uint32_t band;     // 1-based; 1 of 1 is the whole poster
  uint32_t bands;
  const char* file;  // its name, in messages and on the progress line
  bool quiet;        // no progress line
  uint64_t verify;   // pixels drawn again by the plain loop (VERIFY_ALL: every one), 0 for none
  // Texts it carries besides its own (a movie's frame: its place and the
  // movie's record); the caller keeps the strings.
  std::vector<PngText> texts;
};

inline constexpr uint64_t VERIFY_ALL = ~uint64_t(0);

// What a stage did. Each says why it stopped before it returns, but for a
// failed write, which putting the file in place says (output.h).
enum class Outcome {
  goOn,      // done, and the next stage may start
  finished,  // all asked for is done (--help, --version)
  refused,   // an argument was refused
  failed,    // a file could not be read or written, or memory had
};

// Whether the poster is drawn by the deep renderer: double does not
// resolve the grid of its samples. Its exact view of those samples into
// `deep` (when not null).
inline bool deepPoster(const Poster& p, DeepView* deep = nullptr) {
  DeepView v;
  if (!deepViewOf(p.exact, p.width, p.height, &v, nullptr)) return false;
  if (deep != nullptr) *deep = v;
  return !doubleResolves(v, p.samples * p.width, p.samples * p.height);
}

// The grid of the poster's samples: the poster's own at one sample a pixel,
// else that of the poster N times as wide and as tall, whose N x N blocks of
// pixels make the poster's pixels.
inline PixelGrid sampleGrid(const Poster& p) {
  return gridFor(p.view.bounds.xMin, p.view.bounds.xMax, p.view.bounds.yMin, p.view.bounds.yMax,
                 p.samples * p.width, p.samples * p.height);
}
