// The pixel store, and SDL_MapRGB's true-colour packing as plain data.
#include "render/render.h"

#include <cstring>

// Rows are pitch bytes apart, not width times bpp: with pitch 2560 and 4-byte pixels, (3, 2)
// starts 5132 bytes in.
void putPixel(SDL_Surface* surface, int x, int y, Uint32 value) {
  int bpp = surface->format->BytesPerPixel;
  Uint8* p = static_cast<Uint8*>(surface->pixels) + y * surface->pitch + x * bpp;
  switch (bpp) {
    case 1:
      *p = static_cast<Uint8>(value);
      break;
    case 2: {
      Uint16 v = static_cast<Uint16>(value);
      memcpy(p, &v, 2);
      break;
    }
    case 3:
      // Lowest byte first on any machine: 0x112233 is stored as 33 22 11.
      p[0] = value & 0xFF;
      p[1] = (value >> 8) & 0xFF;
      p[2] = (value >> 16) & 0xFF;
      break;
    case 4:
      memcpy(p, &value, 4);
      break;
    default:
      break;
  }
}

// Values fill PixelPacking by position, so their order matters.
PixelPacking packingOf(const SDL_PixelFormat* f) {
  return PixelPacking{f->Rshift, f->Gshift, f->Bshift, f->Rloss,
                      f->Gloss,  f->Bloss,  f->Amask};
}
