// A small program that writes a movie through encode.h as quendrik-render
// does, finding the encoder module as quendrik-render finds it (beside
// itself, else installed): for the tests of the module's loading, of full
// disks in a process of its own, and for measuring memory.
//
//   movie_probe OUT.mp4|OUT.mkv|OUT.webm WIDTHxHEIGHT FRAMES FPS
//
// Status 0 and on standard output the peak resident memory in kilobytes;
// status 1 and on standard error one line, the errno of a failed write
// (0 when none failed) and the reason.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "movie/encode.h"
#include "movie_support.h"

namespace {

int failed(const char* why, int writeError) {
  fprintf(stderr, "%d %s\n", writeError, why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned width = 0, height = 0, frames = 0, fps = 0;
  if (argc != 5 || sscanf(argv[2], "%ux%u", &width, &height) != 2 ||
      sscanf(argv[3], "%u", &frames) != 1 || sscanf(argv[4], "%u", &fps) != 1) {
    fprintf(stderr, "usage: movie_probe OUT WIDTHxHEIGHT FRAMES FPS\n");
    return 2;
  }
  // As quendrik-render does: a write past the file-size limit fails with
  // EFBIG instead of ending the program.
  signal(SIGXFSZ, SIG_IGN);
  FILE* out = fopen(argv[1], "wb");
  if (out == nullptr) return failed("cannot make the file", 0);
  fclose(out);
  const MovieTag tags[] = {{"quendrik.probe", "a movie of the tests"}};
  MovieShape shape{movieFormatOf(argv[1]), width, height, fps, true, tags, 1};
  char why[1024] = "";
  int writeError = 0;
  MovieEncoder* movie = openMovie(argv[1], shape, why, sizeof why);
  if (movie == nullptr) return failed(why, 0);
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  bool going = true;
  for (unsigned k = 0; going && k < frames; ++k) {
    syntheticFrame(pixels.data(), width, height, k);
    going = encodeFrame(movie, pixels.data(), width, height);
  }
  going = going && finishMovie(movie);
  if (!going) movieFailure(movie, why, sizeof why, writeError);
  freeMovie(movie);
  if (!going) return failed(why, writeError);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("%ld\n", usage.ru_maxrss);
  return 0;
}
