// The SDL side of rendering: the pure renderers of render.h drawing straight
// into an SDL surface's pixels, with SDL_MapRGB's packing read off the
// surface's format. The view, titles and globals stay with the application.
#pragma once

#include <SDL.h>

#include "render/render.h"

// SDL_MapRGB's packing for a 32-bit true-colour format, as plain data.
PixelPacking packingOf(const SDL_PixelFormat* format);

// An escape-time picture over `grid` into a 32-bit surface of the grid's size.
void renderEscapeSurface(Iteration iteration, Colouring colouring, const PixelGrid& grid,
                         uint32_t limit, SDL_Surface* surface);

// The colour-table pattern into a 32-bit surface.
void renderColorTableSurface(SDL_Surface* surface);
