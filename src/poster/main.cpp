// quendrik-render: any view of the viewer's at any size, into a PNG file,
// pixel for pixel what the viewer's own renderers give. main wires the
// stages together and alone turns what they report into the exit status:
// the command line read and checked (options.cpp), the output checked and
// opened (output.cpp), the rows made by the render (render.cpp, planned
// in plan.cpp, drawn in samples.cpp) or by the join of bands (join.cpp)
// and written by the sink (sink.cpp, png.cpp), and the file put in place.
#include "poster/join.h"
#include "poster/options.h"
#include "poster/output.h"
#include "poster/render.h"

namespace {

int exitStatus(Outcome outcome) {
  switch (outcome) {
    case Outcome::goOn:
    case Outcome::finished: return 0;
    case Outcome::refused: return 2;
    case Outcome::failed: return 1;
  }
  return 1;
}

Outcome startUp(int argc, char** argv, PosterOptions& options) {
  catchMemoryShortage();
  Outcome read = readArguments(argc, argv, options);
  if (read != Outcome::goOn) return read;
  catchSignals();
  return checkOutput(options.file, options.force);
}

}  // namespace

int main(int argc, char** argv) {
  PosterOptions options;
  Outcome started = startUp(argc, argv, options);
  if (started != Outcome::goOn) return closeStandardOutput(exitStatus(started));
  int fd = openOutput(options.file);
  if (fd < 0) return exitStatus(Outcome::failed);
  int writeError = 0;
  Outcome written = options.join ? joinBands(options, fd, writeError)
                                 : renderPoster(options, fd, writeError);
  // A failed write is said, and the file removed, as it is put in place.
  if (written != Outcome::goOn && writeError == 0) {
    abandonOutput(options.file);
    return exitStatus(written);
  }
  return exitStatus(finishOutput(options.file, options.force, writeError));
}
