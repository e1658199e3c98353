// Movies: the path planned once, then each frame drawn as the poster of
// its view. PNG frames go through the poster's own render and sink, one
// file at a time; a movie file's frames are drawn piece by piece into one
// frame's pixels and handed to the encoder, so memory stays one frame and
// the poster's pieces whatever the length.
#include "driver/movie.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "files.h"
#include "movie/encode.h"
#include "movie/frames.h"
#include "movie/path.h"
#include "poster/join.h"
#include "poster/output.h"
#include "poster/plan.h"
#include "poster/png.h"
#include "poster/progress.h"
#include "poster/render.h"
#include "poster/samples.h"
#include "poster/sink.h"

namespace {

// The path through the keyframes, in MPFR where a keyframe is past
// double's resolution at the movie's size.
bool planPath(const Request& q, MoviePath& path) {
  char why[256];
  const Poster& o = q.poster;
  if (planMovie(q.movie.keys, q.movie.frames, path, why, sizeof why) &&
      deepenMovie(path, q.movie.exactKeys, o.width, o.height, o.samples, why, sizeof why)) {
    return true;
  }
  complain("--movie: %s", why);
  return false;
}

// Frame k as a poster: the movie's size and samples, the frame's view and
// limit, and the texts that make it this frame of this movie, which point
// into it (so it is filled in place, never copied).
struct FramePoster {
  Poster poster;
  std::string place;   // "K of N"
  const char* record;  // the movie's
  FieldName placeName, movieName;
};

void makeFramePoster(FramePoster& f, const Request& q, const MoviePath& path, uint32_t k) {
  f.poster = q.poster;
  f.poster.view = movieFrame(path, k);
  f.poster.exact = movieFrameExact(path, k);
  f.poster.band = f.poster.bands = 1;
  f.poster.quiet = true;
  f.place = framePlace(k, q.movie.frames);
  f.record = q.movie.record.c_str();
  f.placeName = fieldName(TEXT_SPACE, FRAME_FIELD);
  f.movieName = fieldName(TEXT_SPACE, MOVIE_FIELD);
  f.poster.texts = {{f.placeName.text, f.place.c_str()}, {f.movieName.text, f.record}};
}

// The progress line of a movie: "frame K of N" and the time left by the
// rows drawn, frames kept from an earlier run not counted.
struct MovieProgress {
  Progress line;
  char label[96];
  uint64_t rowsDone;
  uint64_t rowsTotal;
};

void startMovieProgress(MovieProgress& p, uint32_t height, bool quiet, uint32_t frames) {
  p.line = startProgress(p.label, quiet);
  p.label[0] = '\0';
  p.rowsDone = 0;
  p.rowsTotal = uint64_t(frames) * height;
}

void showFrame(MovieProgress& p, uint32_t k, uint32_t frames, const char* how, uint64_t rows,
               bool last) {
  snprintf(p.label, sizeof p.label, "frame %u of %u%s", k, frames, how);
  // With every frame kept there is nothing to draw, and all of it is done.
  if (p.rowsTotal == 0) {
    showProgress(p.line, 1, 1, last);
    return;
  }
  showProgress(p.line, p.rowsDone + rows, p.rowsTotal, last);
}

// What is under a frame's name before it is drawn: nothing; a whole PNG
// frame of this movie in this place (ours); one whose texts say so but
// whose pixels do not read whole (cut short or damaged); anything else
// (other); or what cannot be asked (failed, said).
enum class FrameFile { absent, ours, damaged, other, failed };

// What the file is as a frame: its texts first, then every row and its
// end, so that a cut-short file is not taken for one.
FrameFile frameFileKind(const FramePoster& frame, const char* name) {
  PngReader r;
  char why[300];
  if (!openPng(r, name, why, sizeof why)) {
    closePng(r);
    return FrameFile::other;
  }
  const std::string* record = pngText(r, frame.movieName.text);
  const std::string* place = pngText(r, frame.placeName.text);
  FrameFile kind = FrameFile::other;
  if (record != nullptr && place != nullptr && *record == frame.record &&
      *place == frame.place) {
    bool whole = isPlainRgb(r) && r.width == frame.poster.width && r.height == frame.poster.height;
    if (whole) {
      std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[size_t(r.width) * 3]);
      if (row == nullptr) endForLackOfMemory();
      for (uint32_t y = 0; whole && y < r.height; ++y) whole = readPngRow(r, row.get());
      whole = whole && readPngEnd(r);
    }
    kind = whole ? FrameFile::ours : FrameFile::damaged;
  }
  closePng(r);
  return kind;
}

FrameFile existingFrame(const FramePoster& frame, const char* name) {
  switch (whatStandsAt(name)) {
    case Standing::nothing: return FrameFile::absent;
    case Standing::refused: return FrameFile::failed;
    case Standing::replaceable: break;
  }
  return frameFileKind(frame, name);
}

// Whether the file that came under a frame's name while this run drew it
// is the same frame whole: another run's, as two ranges that overlap make.
bool sameFrame(const char* name, const void* frame) {
  return frameFileKind(*static_cast<const FramePoster*>(frame), name) == FrameFile::ours;
}

// One line for a movie that failed: the encoder's reason, and what the
// libraries last wrote on standard error themselves when it adds to that.
void complainOfMovie(const char* file, const char* why) {
  const char* library = libraryLine();
  if (library[0] != '\0' && strstr(why, library) == nullptr) {
    complain("%s: %s (%s)", file, why, library);
  } else {
    complain("%s: %s", file, why);
  }
}

// Opens the movie file under its temporary name, for rows of 4 bytes a
// pixel (`padded`) or 3; null after saying why.
MovieEncoder* openMovieFile(const char* file, uint32_t width, uint32_t height, uint32_t fps,
                            bool padded, const std::string& record) {
  FieldName movieName = fieldName(TEXT_SPACE, MOVIE_FIELD);
  MovieTag tags[] = {{movieName.text, record.c_str()}};
  MovieShape shape{movieFormatOf(file), width, height, fps, padded, tags, 1};
  char why[512] = "";
  catchLibraryMessages();
  MovieEncoder* movie = openMovie(outputTemporary(), shape, why, sizeof why);
  if (movie == nullptr) complainOfMovie(file, why);
  return movie;
}

// The movie file as the sink's writer: each picture a frame, encoded as
// its last rows come in while the next frame is drawn.
bool beginFrame(void* movie) { return beginMovieFrame(static_cast<MovieEncoder*>(movie)); }
bool frameRows(void* movie, uint8_t* const* rows, uint32_t count) {
  return movieRows(static_cast<MovieEncoder*>(movie), rows, count);
}
bool endFrame(void* movie) { return endMovieFrame(static_cast<MovieEncoder*>(movie)); }
// FFmpeg's encoders keep their frames on the heap; their own threads have
// stacks of their own.
constexpr size_t MOVIE_WRITER_STACK = 1u << 20;

// Sinks `frames` pictures of `height` rows into the movie, each made by
// `produce(k)`'s producer, and finishes it: true when written; else false,
// after saying why, but for a failed write, left in `writeError`, and for
// a producer's failure, which it has said.
template <typename MakeProducer>
bool sinkMovie(MovieEncoder* movie, const char* file, uint32_t width, uint32_t height,
               uint32_t pieceRows, bool padded, uint32_t frames, MakeProducer producerOf,
               int& writeError) {
  Sink* sink =
      openSink(width, pieceRows, padded, {beginFrame, frameRows, endFrame, movie, MOVIE_WRITER_STACK});
  if (sink == nullptr) {
    complain("%s: %s", file, strerror(ENOMEM));
    return false;
  }
  SinkEnd made = SinkEnd::written;
  for (uint32_t k = 1; made == SinkEnd::written && k <= frames; ++k) {
    made = sinkPicture(sink, height, producerOf(k));
  }
  SinkEnd written = closeSink(sink);
  if (made == SinkEnd::producerFailed) return false;
  if (made == SinkEnd::written && written == SinkEnd::written && finishMovie(movie)) return true;
  char why[512] = "";
  int failure = 0;
  movieFailure(movie, why, sizeof why, failure);
  if (failure != 0) writeError = failure;
  else complainOfMovie(file, why);
  return false;
}

}  // namespace

Outcome listFrames(const Request& q) {
  MoviePath path;
  if (!planPath(q, path)) return Outcome::failed;
  for (uint32_t k = q.movie.firstFrame; k <= q.movie.lastFrame; ++k) {
    ViewRecord v = movieFrame(path, k);
    // A deep path's views in the digits each needs (a keyframe given by
    // its centre and width as those three numbers).
    if (path.precision > 0) {
      printf("%u %s %u\n", k, exactViewText(movieFrameExact(path, k)).c_str(), v.limit);
      continue;
    }
    printf("%u %.17g,%.17g,%.17g,%.17g %u\n", k, v.bounds.xMin, v.bounds.xMax, v.bounds.yMin,
           v.bounds.yMax, v.limit);
  }
  return Outcome::goOn;
}

Outcome renderFrames(const Request& q) {
  const Poster& o = q.poster;
  MoviePath path;
  if (!planPath(q, path)) return Outcome::failed;
  FramePattern pattern;
  char why[160];
  if (!parseFramePattern(o.file, pattern, why, sizeof why)) {
    complain("%s: %s", o.file, why);
    return Outcome::refused;
  }
  const uint32_t first = q.movie.firstFrame, last = q.movie.lastFrame, frames = q.movie.frames;
  char folder[PATH_MAX];
  if (folderOf(frameName(pattern, first).c_str(), folder, sizeof folder)) {
    removeStaleTemporaries(folder, nullptr);
  }
  MovieProgress progress;
  startMovieProgress(progress, o.height, o.quiet, last - first + 1);
  for (uint32_t k = first; k <= last; ++k) {
    std::string name = frameName(pattern, k);
    FramePoster frame;
    makeFramePoster(frame, q, path, k);
    frame.poster.file = name.c_str();
    FrameFile there = existingFrame(frame, frame.poster.file);
    if (there == FrameFile::failed) return Outcome::failed;
    if (there == FrameFile::ours) {
      // Kept from an earlier run: its rows are no longer to be drawn.
      progress.rowsTotal -= o.height;
      showFrame(progress, k, frames, " kept", 0, k == last);
      continue;
    }
    bool foreign = there == FrameFile::other || there == FrameFile::damaged;
    if (foreign && !q.force) {
      complain(there == FrameFile::damaged
                   ? "%s: a damaged frame of this movie (--force replaces it)"
                   : "%s: not a frame of this movie (--force replaces it)",
               frame.poster.file);
      return Outcome::failed;
    }
    showFrame(progress, k, frames, "", 0, false);
    int fd = openOutput(frame.poster.file);
    if (fd < 0) return Outcome::failed;
    int writeError = 0;
    Outcome written = renderPoster(frame.poster, fd, writeError);
    if (written != Outcome::goOn && writeError == 0) {
      abandonOutput(frame.poster.file);
      return written;
    }
    // A frame another run put in place meanwhile is kept, as one there at
    // the start would have been.
    const Equivalent anotherRuns{sameFrame, &frame};
    Outcome placed = finishOutput(frame.poster.file, q.force, writeError, &anotherRuns);
    if (placed != Outcome::goOn) return placed;
    progress.rowsDone += o.height;
    showFrame(progress, k, frames, "", 0, k == last);
  }
  return Outcome::goOn;
}

namespace {

// A deep frame's picture planned into the room (nothing for a frame that
// double resolves); false after saying why it could not be.
bool planDeepFrame(const Poster& frame, SampleRoom& room) {
  DeepView view;
  if (!deepPoster(frame, &view)) return true;
  std::string why;
  room.deep = planDeepPicture(view, frame.samples * frame.width, frame.samples * frame.height,
                              frame.view.iteration, frame.view.limit, frame.view.colouring,
                              DeepOptions{}, &why);
  if (room.deep == nullptr) complain("%s: %s", frame.file, why.c_str());
  return room.deep != nullptr;
}

// Frame k drawn as the sink asks for its rows, a piece at a time.
struct FrameDrawing {
  FramePoster frame;
  bool unplanned;  // a deep frame whose picture could not be planned (said)
  PixelGrid grid;
  SampleRoom* room;
  uint32_t row;
  MovieProgress* progress;
  uint32_t k, frames;
};

bool drawFrameRows(void* context, uint8_t* pixels, uint32_t rows) {
  FrameDrawing& d = *static_cast<FrameDrawing*>(context);
  if (d.unplanned) return false;
  drawPiece(d.frame.poster, d.grid, d.row, rows, *d.room, pixels);
  d.row += rows;
  showFrame(*d.progress, d.k, d.frames, "", d.row, false);
  if (d.row == d.frame.poster.height) d.progress->rowsDone += d.row;
  return true;
}

}  // namespace

Outcome renderMovie(const Request& q, int& writeError) {
  const Poster& o = q.poster;
  MoviePath path;
  if (!planPath(q, path)) return Outcome::failed;
  const uint32_t frames = q.movie.frames;
  PiecePlan plan = planPieces(o.width, o.samples, o.height);
  SampleRoom room;
  if (!makeSampleRoom(room, plan, o.width, o.samples)) {
    complain("%s: %s", o.file, strerror(ENOMEM));
    return Outcome::failed;
  }
  MovieEncoder* movie =
      openMovieFile(o.file, o.width, o.height, q.movie.fps, true, q.movie.record);
  if (movie == nullptr) return Outcome::failed;
  MovieProgress progress;
  startMovieProgress(progress, o.height, o.quiet, frames);
  FrameDrawing drawing;
  auto producerOf = [&](uint32_t k) {
    makeFramePoster(drawing.frame, q, path, k);
    // A deep frame's reference orbit and tables, planned as the frame
    // starts (the last frame's are done with: its rows are all drawn).
    freeDeepPicture(room.deep);
    room.deep = nullptr;
    drawing.unplanned = !planDeepFrame(drawing.frame.poster, room);
    drawing.grid = sampleGrid(drawing.frame.poster);
    drawing.room = &room;
    drawing.row = 0;
    drawing.progress = &progress;
    drawing.k = k;
    drawing.frames = frames;
    return Producer{drawFrameRows, &drawing};
  };
  bool ok = sinkMovie(movie, o.file, o.width, o.height, plan.pieceRows, true, frames, producerOf,
                      writeError);
  freeDeepPicture(room.deep);
  room.deep = nullptr;
  freeMovie(movie);
  if (ok) showFrame(progress, frames, frames, "", 0, true);
  return ok ? Outcome::goOn : Outcome::failed;
}

namespace {

// One PNG frame as the join sees it before a byte is written.
struct JoinedFrame {
  uint32_t k = 0, of = 0;
  uint32_t width = 0, height = 0;
  std::string record;
};

// Reads one frame's header and texts; false after saying why not.
bool readFrame(const char* name, JoinedFrame& frame) {
  PngReader r;
  if (!openJoinedPng(r, name)) return false;
  char why[400];
  const char* problem = nullptr;
  FieldName movieName = fieldName(TEXT_SPACE, MOVIE_FIELD);
  FieldName placeName = fieldName(TEXT_SPACE, FRAME_FIELD);
  const std::string* record = pngText(r, movieName.text);
  const std::string* place = pngText(r, placeName.text);
  uint32_t fps = 0, frames = 0;
  if (record == nullptr || place == nullptr || !readMovieRate(*record, fps, frames) ||
             !readFramePlace(*place, frame.k, frame.of) || frame.of != frames) {
    snprintf(why, sizeof why, "not a frame of a movie (no %s and %s texts that read as one)",
             movieName.text, placeName.text);
    problem = why;
  } else {
    frame.record = *record;
    frame.width = r.width;
    frame.height = r.height;
  }
  closePng(r);
  if (problem != nullptr) complain("%s: %s", name, problem);
  return problem == nullptr;
}

// The frames must be frames 1 to N of one movie, each once, in order, all
// of one size: the first fault is named with its file. Where as many files
// are given as the movie has frames, a file holds the frame of its place,
// so the first file that does not is the one out of place (a copy of
// frame 6 standing as frame 5 is named, not frame 6 itself); with fewer,
// a frame is missing, and with more, the file that holds a frame again.
// Fills the movie's rate; false after saying why not.
bool checkFrames(const Request& q, JoinedFrame& movie, uint32_t& fps) {
  const std::vector<const char*>& names = q.inputs;
  std::unordered_map<uint32_t, size_t> holders;  // how many files hold each frame
  std::vector<uint32_t> places;
  for (size_t i = 0; i < names.size(); ++i) {
    JoinedFrame f;
    if (!readFrame(names[i], f)) return false;
    if (i == 0) movie = f;
    if (f.record != movie.record || f.of != movie.of) {
      complain("%s: a frame of another movie than %s", names[i], names[0]);
      return false;
    }
    if (f.width != movie.width || f.height != movie.height) {
      complain("%s: %ux%u, not %ux%u as %s", names[i], f.width, f.height, movie.width,
               movie.height, names[0]);
      return false;
    }
    ++holders[f.k];
    places.push_back(f.k);
  }
  if (names.size() == movie.of) {
    for (size_t i = 0; i < places.size(); ++i) {
      if (places[i] == i + 1) continue;
      complain("%s: frame %u of %u%s given in place %zu (frames go in order)", names[i],
               places[i], movie.of, holders[places[i]] > 1 ? " repeated," : "", i + 1);
      return false;
    }
  }
  for (uint32_t k = 1; k <= movie.of; ++k) {
    if (holders.count(k) == 0) {
      complain("frame %u of %u missing", k, movie.of);
      return false;
    }
  }
  std::unordered_map<uint32_t, size_t> seen;
  for (size_t i = 0; i < places.size(); ++i) {
    if (++seen[places[i]] > 1) {
      complain("%s: frame %u of %u repeated", names[i], places[i], movie.of);
      return false;
    }
  }
  uint32_t frames = 0;
  readMovieRate(movie.record, fps, frames);
  const MovieFormatRow& format = *movieFormatOf(q.poster.file);
  char rule[128];
  if (movieSizeRefused(format, movie.width, movie.height, rule, sizeof rule)) {
    const MovieFormatRow* other = movieFormatTaking(movie.width, movie.height);
    std::string hint = other != nullptr ? std::string(" (join into ") + other->called + ")" : "";
    complain("%s: %ux%u, and %s%s", names[0], movie.width, movie.height, rule, hint.c_str());
    return false;
  }
  return true;
}

// A checked frame's rows read as the sink asks for them, 3 bytes a pixel.
struct FrameReading {
  const char* name;
  const JoinedFrame* movie;
  PngReader png;
  bool open;
  uint32_t row;
  MovieProgress* progress;
  uint32_t k;
};

// Opens the frame and checks it is still the one checked; false after
// saying why not.
bool openFrame(FrameReading& f) {
  char why[400];
  f.open = openPng(f.png, f.name, why, sizeof why);
  if (f.open && (!isPlainRgb(f.png) || f.png.width != f.movie->width ||
                 f.png.height != f.movie->height)) {
    snprintf(why, sizeof why, "changed since it was checked");
    closePng(f.png);
    f.open = false;
  }
  if (!f.open) complain("%s: %s", f.name, why);
  return f.open;
}

bool readFrameRows(void* context, uint8_t* pixels, uint32_t rows) {
  FrameReading& f = *static_cast<FrameReading*>(context);
  if (f.row == 0 && !openFrame(f)) return false;
  const size_t rowBytes = size_t(f.movie->width) * 3;
  for (uint32_t y = 0; y < rows; ++y, ++f.row) {
    if (!readPngRow(f.png, pixels + y * rowBytes)) {
      complain("%s: a damaged PNG file (%s)", f.name, f.png.error);
      closePng(f.png);
      f.open = false;
      return false;
    }
  }
  if (f.row == f.movie->height) {
    closePng(f.png);
    f.open = false;
    f.progress->rowsDone += f.row;
    showFrame(*f.progress, f.k, f.movie->of, "", 0, false);
  }
  return true;
}

}  // namespace

Outcome joinFrames(const Request& q, int& writeError) {
  const Poster& o = q.poster;
  JoinedFrame movie;
  uint32_t fps = 0;
  if (!checkFrames(q, movie, fps)) return Outcome::failed;
  MovieEncoder* encoder =
      openMovieFile(o.file, movie.width, movie.height, fps, false, movie.record);
  if (encoder == nullptr) return Outcome::failed;
  MovieProgress progress;
  startMovieProgress(progress, movie.height, o.quiet, movie.of);
  FrameReading reading{};
  auto producerOf = [&](uint32_t k) {
    reading = FrameReading{q.inputs[k - 1], &movie, PngReader{}, false, 0, &progress, k};
    return Producer{readFrameRows, &reading};
  };
  uint32_t pieceRows = planPieces(movie.width, 1, movie.height).pieceRows;
  bool ok = sinkMovie(encoder, o.file, movie.width, movie.height, pieceRows, false, movie.of,
                      producerOf, writeError);
  if (reading.open) closePng(reading.png);
  freeMovie(encoder);
  if (ok) showFrame(progress, movie.of, movie.of, "", 0, true);
  return ok ? Outcome::goOn : Outcome::failed;
}
