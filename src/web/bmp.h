// A picture's BMP file written without SDL's writer, for the browser's
// SDL, which has none: the same bytes as SDL 1.2's SDL_SaveBMP.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

// As bmpBytes (app/bmp.h), for 32-bit pictures with an alpha channel,
// the viewer's only kind; any other is refused with the reason.
size_t writeBmp(SDL_Surface* image, uint8_t* out, size_t capacity, const char** why);
