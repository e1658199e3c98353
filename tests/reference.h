// The pictures as the plain scalar loops define them, one pixel at a time
// through SDL_MapRGB and putPixel: the reference every fast path must equal;
// the points those loops sample, the rectangles a drag and the zoom key make
// of them, and the limits the number keys set, from their plain definitions;
// and pictures as the tests hold and compare them, exactly, pixel by pixel.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "view/view.h"

// A surface freed when it goes out of scope (null when SDL made none).
using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// A window-sized (or other) surface in the view image's format.
SDL_Surface* makeImage(uint32_t width = WINDOW_WIDTH, uint32_t height = WINDOW_HEIGHT);
// The same, owned.
Surface newImage(uint32_t width = WINDOW_WIDTH, uint32_t height = WINDOW_HEIGHT);
// A copy of a picture in its own format.
Surface copyOf(SDL_Surface* image);

void referenceMandelbrot(SDL_Surface* image, const ViewBounds& b, uint32_t limit,
                         bool smooth);
void referenceCubicVariant(SDL_Surface* image, const ViewBounds& b, uint32_t limit);
void referenceColorTable(SDL_Surface* image);

// The four pictures the program draws.
enum class Picture { smooth, threeSine, cubic, colourTable };

struct ReferenceRgb {
  uint8_t r, g, b;
};
// The colour the plain loops give the point (cx, cy) in one of the three
// escape-time pictures.
ReferenceRgb referenceColour(Picture picture, double cx, double cy, uint32_t limit);
// The three-sine colour of a point that escaped at `count`.
ReferenceRgb referenceThreeSine(uint32_t count);
// The smooth grey level of a point that escaped at `count` with |z|^2
// `magnitude`.
uint8_t referenceSmoothLevel(uint32_t count, double magnitude);
// The plain loops' picture of `b` at `limit` (the colour table takes
// neither), window-sized.
Surface referencePicture(Picture picture, const ViewBounds& b, uint32_t limit);

// The plane point that column px (row py) of a picture of `b` samples, as
// the plain loops above sample it: half a step in from the left (top)
// edge, the steps the width (height) over the pixels less one.
// Signed, so that a pointer off the window maps too.
double referenceColumnX(const ViewBounds& b, int64_t px, uint32_t width = WINDOW_WIDTH);
double referenceRowY(const ViewBounds& b, int64_t py, uint32_t height = WINDOW_HEIGHT);
// The rectangle a drag gives: from the pressed point to the released
// column, hanging down from the pressed point, 0.75 times as tall as wide
// (the window's height over its width), whatever the vertical motion.
ViewBounds referenceDrag(double pressX, double pressY, double releaseX);
// The rectangle key z gives at pixel (px, py) of `b`: `factor` of the old
// width wide about the point under the pixel, and `factor` of that tall.
ViewBounds referenceZoom(const ViewBounds& b, uint32_t px, uint32_t py,
                         double factor = ZOOM_FACTOR);
// The iteration limit a key sets: KEY_LIMITS for 1 to 7, 0 for every other
// key.
uint32_t referenceKeyLimit(SDLKey key);

// The plain loop for one point: escape count (limit when it never escapes)
// and the |z|^2 that escaped.
struct ReferenceOrbit {
  uint32_t count;
  bool escaped;
  double magnitude;
};
ReferenceOrbit referenceQuadratic(double cx, double cy, uint32_t limit);
ReferenceOrbit referenceCubic(double cx, double cy, uint32_t limit);

// Empty when the two 32-bit pictures are equal, else the first differing
// pixel as "x, y: got 0x..., want 0x...".
std::string firstDifference(const SDL_Surface* got, const SDL_Surface* want);
std::string firstDifference(const uint32_t* got, const uint32_t* want,
                            uint32_t width, uint32_t height);
// The same for two rows-by-columns arrays of doubles, compared bit for bit.
std::string firstDifference(const double* got, const double* want,
                            uint32_t width, uint32_t height);
// Empty when the BMP file holds exactly the picture `want`, else why not
// (it cannot be read) or the first differing pixel.
std::string differenceFromFile(const std::string& name, const SDL_Surface* want);

uint32_t pixelAt(const SDL_Surface* image, int x, int y);

// Stores a pixel value made by SDL_MapRGB at column x, row y of a surface of
// 1 to 4 bytes a pixel, as the plain loops draw: the low byte, the low 16
// bits, the three low bytes (bits 0-7, 8-15, 16-23) or the whole value; any
// other width stores nothing.
void putPixel(SDL_Surface* surface, int x, int y, Uint32 value);
