// A picture's BMP file in memory through SDL's own writer.
#include "app/bmp.h"

size_t bmpBytes(SDL_Surface* image, uint8_t* out, size_t capacity, const char** why) {
  SDL_RWops* rw = SDL_RWFromMem(out, static_cast<int>(capacity));
  if (rw == nullptr) {
    *why = SDL_GetError();
    return 0;
  }
  int result = SDL_SaveBMP_RW(image, rw, 0);
  long size = SDL_RWtell(rw);
  SDL_RWclose(rw);
  if (result != 0 || size <= 0 || size_t(size) >= capacity) {
    *why = result != 0 ? SDL_GetError() : "the BMP writer failed";
    return 0;
  }
  return size_t(size);
}
