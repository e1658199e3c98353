// What the tests of quendrik-render share: the program under test, its runs
// in a folder of their own, PNG files read back with libpng, and the
// pictures posters must equal (the plain loops', averaged for samples).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "process_support.h"
#include "reference.h"
#include "support.h"

#ifndef QUENDRIK_RENDER
#error "QUENDRIK_RENDER must name quendrik-render"
#endif

// quendrik-render as built beside the tests, or the copy QUENDRIK_RENDER in
// the environment names (an installed one).
inline std::string renderProgram() { return copyUnderTest("QUENDRIK_RENDER", QUENDRIK_RENDER); }

// A PNG as the tests hold it: its pixels in the reference's packing and
// its text chunks.
struct Png {
  std::string why;  // empty when read
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;
  std::map<std::string, std::string> texts;
};
Png readPng(const std::string& name);
// A grey 8-bit PNG of width x height carrying `texts`, as a poster made
// elsewhere or altered might: RGB, or with `channels` 1, 2 or 4 grey, grey
// and alpha or RGBA; false when it cannot be written.
bool writePng(const std::string& name, uint32_t width, uint32_t height,
              const std::map<std::string, std::string>& texts, int channels = 3);

// The first difference of a PNG from a picture, or empty when they are
// equal.
std::string differenceOf(const Png& got, SDL_Surface* want);
std::string differenceOf(const Png& got, const std::vector<uint32_t>& want, uint32_t width,
                         uint32_t height);

struct Outcome {
  int status;
  std::string err;
};

// What a run has around it besides its arguments.
struct Surroundings {
  std::vector<Limit> limits = {};
  uid_t user = 0;                     // run as this user when not 0 and the test is root
  int umask = -1;                     // the run's umask; -1 keeps the test's own
  std::vector<std::string> env = {};  // changes to the test's environment (environmentWith)
  int timeoutMs = 600000;             // a run still going then is killed (status -1)
};

// quendrik-render with `args` in the current folder; stderr is a file, not
// a terminal, and nothing may come on standard output.
Outcome render(const std::vector<std::string>& args, const Surroundings& around = {});

// `--join whole.png FILES...` in the current folder refused with status 1
// and exactly `line` (after the program's name), leaving no whole.png.
void expectJoinRefused(const std::vector<std::string>& files, const std::string& line);

// A folder for the posters, inside a folder for the logs, so that the
// poster folder holds only what the program leaves there.
struct PosterDir {
  TempDir logs;
  std::string path = logs.path() + "/posters";
  PosterDir();
};

Surface referenceOf(Picture picture, const ViewBounds& b, uint32_t limit, uint32_t width,
                    uint32_t height);
// The plain loops' picture N times as wide and as tall, each N x N block
// averaged per channel as (sum + N*N/2) / (N*N): an anti-aliased poster, in
// the reference's packing.
std::vector<uint32_t> averagedReference(Picture picture, const ViewBounds& b, uint32_t limit,
                                        uint32_t width, uint32_t height, uint32_t n);

// The options that choose a picture: --colours grey|sine, or --cubic.
std::vector<std::string> pictureOptions(Picture picture);
// X0,X1,Y0,Y1 as --view takes it, every digit kept.
std::string viewText(const ViewBounds& b);

inline constexpr ViewBounds BOUNDARY{-0.748, -0.742, 0.099, 0.1035};
inline constexpr ViewBounds HALF_TURN{1.0, -2.0, -1.0, 1.0};  // as a leftward drag gives
