// The program's three pictures: the view's grid, image and limit and the
// window title around the renderers, which draw straight into the image.
#include "app/app.h"
#include "render/surface.h"

void renderMandelbrot(uint32_t maxIterations, bool smooth) {
  SDL_WM_SetCaption(TITLE_RENDERING, nullptr);
  renderEscapeSurface(Iteration::quadratic, smooth ? Colouring::smoothGrey : Colouring::threeSine,
                      gView->grid(), maxIterations, gView->image);
  SDL_WM_SetCaption(TITLE_RENDERED, nullptr);
}

void renderCubicVariant() {
  renderEscapeSurface(Iteration::cubic, Colouring::cubicTable, gView->grid(), gMaxIterations,
                      gView->image);
}

void renderColorTable() {
  renderColorTableSurface(gView->image);
  SDL_WM_SetCaption(TITLE_COLOUR_TABLE, nullptr);
}
