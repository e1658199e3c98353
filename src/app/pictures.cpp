// The program's three pictures: the view's grid, image and limit and the
// window title around the renderers, which draw straight into the image;
// and the note of which view the image now shows, which saved pictures carry.
#include "app/app.h"
#include "app/tags.h"
#include "render/surface.h"

void renderMandelbrot(uint32_t maxIterations, bool smooth) {
  SDL_WM_SetCaption(TITLE_RENDERING, nullptr);
  Colouring colouring = smooth ? Colouring::smoothGrey : Colouring::threeSine;
  renderEscapeSurface(Iteration::quadratic, colouring, gView->grid(), maxIterations,
                      gView->image);
  gImageView = {true, {gView->bounds, maxIterations, Iteration::quadratic, colouring}};
  SDL_WM_SetCaption(TITLE_RENDERED, nullptr);
}

void renderCubicVariant() {
  renderEscapeSurface(Iteration::cubic, Colouring::cubicTable, gView->grid(), gMaxIterations,
                      gView->image);
  gImageView = {true, {gView->bounds, gMaxIterations, Iteration::cubic, Colouring::cubicTable}};
}

void renderColorTable() {
  renderColorTableSurface(gView->image);
  gImageView.valid = false;
  SDL_WM_SetCaption(TITLE_COLOUR_TABLE, nullptr);
}
