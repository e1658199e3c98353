// The pure renderers drawing into SDL surfaces.
#include "render/surface.h"

// A channel's place and width come from its mask, which every SDL fills
// in: the browser's SDL leaves the shift and loss fields at 0.
static uint8_t shiftOf(uint32_t mask) {
  return mask == 0 ? 0 : static_cast<uint8_t>(__builtin_ctz(mask));
}

static uint8_t lossOf(uint32_t mask) {
  int bits = __builtin_popcount(mask);
  return static_cast<uint8_t>(bits >= 8 ? 0 : 8 - bits);
}

PixelPacking packingOf(const SDL_PixelFormat* f) {
  return PixelPacking{shiftOf(f->Rmask), shiftOf(f->Gmask), shiftOf(f->Bmask),
                      lossOf(f->Rmask),  lossOf(f->Gmask),  lossOf(f->Bmask), f->Amask};
}

// Pixels are written only between a lock and its unlock: where the
// surface's pixels live elsewhere (the browser keeps them in a canvas), the
// lock brings them into memory and the unlock takes them back.
void renderEscapeSurface(Iteration iteration, Colouring colouring, const PixelGrid& grid,
                         uint32_t limit, SDL_Surface* surface) {
  SDL_LockSurface(surface);
  renderEscapePicture(iteration, colouring, grid, limit, true, packingOf(surface->format),
                      static_cast<uint8_t*>(surface->pixels), surface->pitch);
  SDL_UnlockSurface(surface);
}

void renderColorTableSurface(SDL_Surface* surface) {
  SDL_LockSurface(surface);
  renderColorTablePicture(surface->w, surface->h, packingOf(surface->format),
                          static_cast<uint8_t*>(surface->pixels), surface->pitch);
  SDL_UnlockSurface(surface);
}
