// A picture's BMP file in memory, byte for byte as SDL 1.2's SDL_SaveBMP
// writes it: SDL's own writer on the desktop (bmp.cpp), the browser's build
// its own (src/web/bmp.cpp), whose bytes a test holds to SDL's.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

// The file of `image` into `out` (room for `capacity` bytes). Returns its
// size, or 0 with the reason in *why (good until the next SDL call).
size_t bmpBytes(SDL_Surface* image, uint8_t* out, size_t capacity, const char** why);
