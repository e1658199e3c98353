// quendrik-render: any view of the viewer's at any size, into a PNG file,
// pixel for pixel what the viewer's own renderers give, or a zoom movie of
// such posters. main wires the stages together and alone turns what they
// report into the exit status: the command line read and checked
// (options.cpp), the output checked and opened (output.cpp), the rows made
// by the render (render.cpp, planned in plan.cpp, drawn in samples.cpp) or
// by the join of bands (join.cpp) and written by the sink (sink.cpp,
// png.cpp), and the file put in place. A movie's frames are planned along
// its path (movie/path.cpp) and drawn as posters into PNG frames or into
// the encoder (movie/movie.cpp).
#include "movie/encode.h"
#include "movie/movie.h"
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

// The file written whole at its name: a poster, joined bands, a movie
// file or joined frames.
Outcome writeOne(const PosterOptions& o, int fd, int& writeError) {
  bool movieFile = movieFormatOf(o.file) != MovieFormat::unknown;
  if (o.join) return movieFile ? joinFrames(o, writeError) : joinBands(o, fd, writeError);
  return o.movie.on ? renderMovie(o, writeError) : renderPoster(o, fd, writeError);
}

}  // namespace

int main(int argc, char** argv) {
  PosterOptions options;
  catchMemoryShortage();
  Outcome read = readArguments(argc, argv, options);
  if (read != Outcome::goOn) return closeStandardOutput(exitStatus(read));
  if (options.movie.listFrames) return closeStandardOutput(exitStatus(listFrames(options)));
  catchSignals();
  // PNG frames are each put in place as they are done.
  if (options.movie.on && movieFormatOf(options.file) == MovieFormat::unknown) {
    return exitStatus(renderFrames(options));
  }
  Outcome checked = checkOutput(options.file, options.force);
  if (checked != Outcome::goOn) return closeStandardOutput(exitStatus(checked));
  int fd = openOutput(options.file);
  if (fd < 0) return exitStatus(Outcome::failed);
  int writeError = 0;
  Outcome written = writeOne(options, fd, writeError);
  // A failed write is said, and the file removed, as it is put in place.
  if (written != Outcome::goOn && writeError == 0) {
    abandonOutput(options.file);
    return exitStatus(written);
  }
  return exitStatus(finishOutput(options.file, options.force, writeError));
}
