// The pure renderers drawing into SDL surfaces.
#include "render/surface.h"

PixelPacking packingOf(const SDL_PixelFormat* f) {
  return PixelPacking{f->Rshift, f->Gshift, f->Bshift, f->Rloss, f->Gloss, f->Bloss, f->Amask};
}

void renderEscapeSurface(Iteration iteration, Colouring colouring, const PixelGrid& grid,
                         uint32_t limit, SDL_Surface* surface) {
  renderEscapePicture(iteration, colouring, grid, limit, true, packingOf(surface->format),
                      static_cast<uint8_t*>(surface->pixels), surface->pitch);
}

void renderColorTableSurface(SDL_Surface* surface) {
  renderColorTablePicture(surface->w, surface->h, packingOf(surface->format),
                          static_cast<uint8_t*>(surface->pixels), surface->pitch);
}
