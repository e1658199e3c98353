// quendrik-render: any view of the viewer's at any size, into a PNG file,
// pixel for pixel what the viewer's own renderers give, or a zoom movie of
// such posters. The driver: main reads the command line (options.cpp, the
// --like reader like.cpp), checks and opens the output (poster/output.cpp)
// and hands the work to the libraries below, which never know it: the
// poster's stages (poster/: the render or the join of bands, the sink, PNG)
// or the movie's (movie.cpp here, over movie/: the path, the frames'
// names, the encoder); and alone turns what they report into the exit
// status.
#include "driver/movie.h"
#include "driver/options.h"
#include "movie/formats.h"
#include "poster/join.h"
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
Outcome writeOne(const Request& q, int fd, int& writeError) {
  const Poster& o = q.poster;
  bool movieFile = movieFormatOf(o.file) != nullptr;
  if (q.join) {
    return movieFile ? joinFrames(q, writeError)
                     : joinBands(o.file, q.inputs, o.quiet, fd, writeError);
  }
  return q.movie.on ? renderMovie(q, writeError) : renderPoster(o, fd, writeError);
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  catchMemoryShortage();
  Outcome read = readArguments(argc, argv, request);
  if (read != Outcome::goOn) return closeStandardOutput(exitStatus(read));
  if (request.movie.listFrames) return closeStandardOutput(exitStatus(listFrames(request)));
  const char* file = request.poster.file;
  bool movieFile = movieFormatOf(file) != nullptr;
  // PNG frames are each put in place as they are done.
  if (request.movie.on && !movieFile) {
    catchSignals("; the frames finished are kept, and the next run renders the rest");
    return exitStatus(renderFrames(request));
  }
  catchSignals(movieFile ? "; no movie written" : "; no poster written");
  Outcome checked = checkOutput(file, request.force);
  if (checked != Outcome::goOn) return closeStandardOutput(exitStatus(checked));
  int fd = openOutput(file);
  if (fd < 0) return exitStatus(Outcome::failed);
  int writeError = 0;
  Outcome written = writeOne(request, fd, writeError);
  // A failed write is said, and the file removed, as it is put in place.
  if (written != Outcome::goOn && writeError == 0) {
    abandonOutput(file);
    return exitStatus(written);
  }
  return exitStatus(finishOutput(file, request.force, writeError));
}
