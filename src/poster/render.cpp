// Rendering a poster: the plan of its band, the memory for its samples,
// and the producer that draws each piece the sink asks for.
#include "poster/render.h"

#include <cerrno>
#include <cstring>

#include "poster/output.h"
#include "poster/plan.h"
#include "poster/progress.h"
#include "poster/samples.h"
#include "poster/texts.h"

namespace {

// The render's state between pieces.
struct Drawing {
  const Poster& o;
  PixelGrid grid;
  SampleRoom& room;
  RowRange rows;
  uint32_t next;  // the next row to draw
  Progress progress;
};

bool drawNext(void* context, uint8_t* pixels, uint32_t rows) {
  Drawing& d = *static_cast<Drawing*>(context);
  drawPiece(d.o, d.grid, d.next, rows, d.room, pixels);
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
  PosterTexts texts;
  posterTexts(o, texts);
  Drawing drawing{o, sampleGrid(o), room, rows, rows.first, startProgress(o.file, o.quiet)};
  PngShape shape{o.width, rows.end - rows.first, true, texts.texts, texts.count};
  return sinkPngFile(o.file, fd, shape, plan.pieceRows, {drawNext, &drawing}, writeError)
             ? Outcome::goOn
             : Outcome::failed;
}
