// Rendering a poster: the plan of its band, the memory for its samples,
// and the producer that draws each piece the sink asks for.
#include "poster/render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "poster/output.h"
#include "poster/plan.h"
#include "poster/progress.h"
#include "poster/samples.h"
#include "poster/texts.h"
#include "poster/verify.h"

namespace {

// The render's state between pieces.
struct Drawing {
  const Poster& o;
  PixelGrid grid;
  SampleRoom& room;
  RowRange rows;
  uint32_t next;  // the next row to draw
  Progress progress;
  Verification verification;
};

bool drawNext(void* context, uint8_t* pixels, uint32_t rows) {
  Drawing& d = *static_cast<Drawing*>(context);
  drawPiece(d.o, d.grid, d.next, rows, d.room, pixels);
  takeDrawnPixels(d.verification, d.o, d.next, rows, pixels);
  d.next += rows;
  showProgress(d.progress, d.next - d.rows.first, d.rows.end - d.rows.first,
               d.next == d.rows.end);
  return true;
}

}  // namespace

Outcome renderPoster(const Poster& o, int fd, int& writeError) {
  RowRange rows = bandRows(o.height, o.band, o.bands);
  PiecePlan plan = planPieces(o.width, o.samples, rows.end - rows.first);
  SampleRoom room;
  if (!makeSampleRoom(room, plan, o.width, o.samples)) {
    complain("%s: %s", o.file, strerror(ENOMEM));
    return Outcome::failed;
  }
  // A deep poster's reference orbit and tables first, once: the time they
  // take is on the progress line.
  DeepView deep;
  std::string label = o.file;
  if (deepPoster(o, &deep)) {
    std::string why;
    room.deep = planDeepPicture(deep, o.samples * o.width, o.samples * o.height,
                                o.view.iteration, o.view.limit, o.view.colouring, DeepOptions{},
                                &why);
    if (room.deep == nullptr) {
      complain("%s: %s", o.file, why.c_str());
      return Outcome::failed;
    }
    DeepPlanInfo info = deepPlanInfo(room.deep);
    char orbit[96];
    snprintf(orbit, sizeof orbit, " (reference orbit %.1f s)", info.referenceMs / 1000);
    label += orbit;
  }
  PosterTexts texts;
  posterTexts(o, texts);
  Drawing drawing{o, sampleGrid(o), room, rows, rows.first, startProgress(label.c_str(), o.quiet),
                  {}};
  planVerification(drawing.verification, o, rows.first, rows.end, o.verify);
  PngShape shape{o.width, rows.end - rows.first, true, texts.texts, texts.count};
  bool written = sinkPngFile(o.file, fd, shape, plan.pieceRows, {drawNext, &drawing}, writeError);
  // Drawn again, as asked: a pixel that differs fails the poster.
  if (written && o.verify > 0) written = checkVerification(drawing.verification, o, room.deep);
  freeDeepPicture(room.deep);
  room.deep = nullptr;
  return written ? Outcome::goOn : Outcome::failed;
}
