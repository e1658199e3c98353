// The plain scalar definitions of the three pictures.
#include "reference.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/render.h"

// Computes the expected pictures, plane points and view rectangles in plain double arithmetic, and
// compares surfaces and arrays exactly. An escape picture turns each pixel into a plane point,
// iterates that point, turns the resulting count into a colour and stores it through SDL_MapRGB
// and putPixel. The colour table skips the iteration and works from the pixel's index alone. The
// comparisons demand identical values, so the order of the floating-point operations is part of
// the definition: regrouping a sum can change a last bit and with it a pixel.
SDL_Surface* makeImage(uint32_t width, uint32_t height) {
  return SDL_CreateRGBSurface(0, width, height, 32, 0x000000FF, 0x0000FF00,
                              0x00FF0000, 0xFF000000);
}

Surface newImage(uint32_t width, uint32_t height) {
  return Surface(makeImage(width, height), SDL_FreeSurface);
}

Surface copyOf(SDL_Surface* image) {
  return Surface(SDL_ConvertSurface(image, image->format, 0), SDL_FreeSurface);
}

// z starts at c, so count 0 means c itself lies outside the circle of radius 2. With c = 2 and
// limit 2, |z|^2 = 4 is not above 4, one step gives z = 6, and the result is count 1 with
// magnitude 36.
ReferenceOrbit referenceQuadratic(double cx, double cy, uint32_t limit) {
  double zx = cx, zy = cy;
  uint32_t n = 0;
  if (limit == 0) return {0, false, 0.0};
  for (;;) {
    double zx2 = zx * zx;
    double zy2 = zy * zy;
    if (zx2 + zy2 > 4) return {n, true, zx2 + zy2};
    ++n;
    // zy goes first because it needs the old zx; zx then needs only the saved squares.
    zy = zy * (zx + zx) + cy;
    zx = (zx2 - zy2) + cx;
    // The limit is tested before the new z is, so a point whose last allowed step leaves the
    // circle still counts as not escaped, and an escaped count is always below the limit.
    if (n == limit) return {n, false, 0.0};
  }
}

ReferenceOrbit referenceCubic(double cx, double cy, uint32_t limit) {
  double zx = cx, zy = cy;
  uint32_t n = 0;
  if (limit == 0) return {0, false, 0.0};
  for (;;) {
    double zx2 = zx * zx;
    double zy2 = zy * zy;
    if (zx2 + zy2 > 4) return {n, true, zx2 + zy2};
    ++n;
    // The imaginary part of z^3 goes into x and the real part into y. Both are computed before
    // either is stored, since nzy still reads the old zx.
    double nzx = (zy * (zx2 * 3) - zy2 * zy) + cx;
    double nzy = (zx2 * zx - zy2 * (zx * 3)) + cy;
    zx = nzx;
    zy = nzy;
    if (n == limit) return {n, false, 0.0};
  }
}

// Takes |sin| of a fractional count read as degrees. Count 45 with magnitude 5 gives mu of about
// 45.31, a sine of about 0.711 and level 181. An escaped magnitude is above 4, which keeps the
// inner logarithm positive and the outer one defined.
uint8_t referenceSmoothLevel(uint32_t count, double magnitude) {
  double mu = count - log(log(sqrt(magnitude))) / log(2.0);
  double s = sin(mu * 0.017453292519943295);
  // |c|^2 overflowing to inf gives a sine of NaN, drawn black.
  return s == s ? static_cast<Uint8>(trunc(255 * fabs(s))) : 0;
}

ReferenceRgb referenceThreeSine(uint32_t count) {
  double a = count * 0.017453292519943295;
  return {static_cast<Uint8>(trunc(255 * fabs(sin(a)))),
          static_cast<Uint8>(trunc(255 * fabs(sin(0.1 * a)))),
          static_cast<Uint8>(trunc(255 * fabs(sin(1.2 * a))))};
}

ReferenceRgb referenceColour(Picture picture, double cx, double cy, uint32_t limit) {
  if (picture == Picture::cubic) {
    ReferenceOrbit o = referenceCubic(cx, cy, limit);
    if (!o.escaped) return {INTERIOR_GREY, INTERIOR_GREY, INTERIOR_GREY};
    uint32_t n = o.count;
    // Count 2 gives 256 % 27 = 13, 256 % 7 = 4 and 256 % 15 = 1. Once a divisor passes 256 the
    // remainder is 256 itself, which the cast turns into 0; red gets there at count 20, with
    // divisor 261.
    return {static_cast<Uint8>(256u % (13u * n + 1u)), static_cast<Uint8>(256u % (3u * n + 1u)),
            static_cast<Uint8>(256u % (7u * n + 1u))};
  }
  ReferenceOrbit o = referenceQuadratic(cx, cy, limit);
  if (!o.escaped) return {INTERIOR_GREY, INTERIOR_GREY, INTERIOR_GREY};
  if (picture == Picture::smooth) {
    Uint8 v = referenceSmoothLevel(o.count, o.magnitude);
    return {v, v, v};
  }
  return referenceThreeSine(o.count);
}

// Every pixel of `image` in the colours of `picture`, row by row.
static void referenceEscapePicture(SDL_Surface* image, Picture picture, const ViewBounds& b,
                                   uint32_t limit) {
  uint32_t width = image->w, height = image->h;
  // Needs at least two columns and two rows. Four columns over -2 to 1 give a step of 1 and
  // samples at -1.5, -0.5, 0.5 and 1.5, so the last lies half a step beyond xMax.
  double stepX = (b.xMax - b.xMin) / (width - 1);
  double stepY = (b.yMax - b.yMin) / (height - 1);
  double x0 = stepX * 0.5 + b.xMin;
  double y0 = b.yMax - stepY * 0.5;
  for (uint32_t i = 0; i < height; ++i) {
    // Multiplied out from y0 for each row, not accumulated, so rounding errors do not build up
    // down the picture. y falls as the row number grows.
    double cy = y0 - i * stepY;
    for (uint32_t j = 0; j < width; ++j) {
      double cx = x0 + j * stepX;
      ReferenceRgb c = referenceColour(picture, cx, cy, limit);
      putPixel(image, j, i, SDL_MapRGB(image->format, c.r, c.g, c.b));
    }
  }
}

void referenceMandelbrot(SDL_Surface* image, const ViewBounds& b, uint32_t limit,
                         bool smooth) {
  referenceEscapePicture(image, smooth ? Picture::smooth : Picture::threeSine, b, limit);
}

void referenceCubicVariant(SDL_Surface* image, const ViewBounds& b, uint32_t limit) {
  referenceEscapePicture(image, Picture::cubic, b, limit);
}

Surface referencePicture(Picture picture, const ViewBounds& b, uint32_t limit) {
  Surface image = newImage();
  switch (picture) {
    case Picture::smooth: referenceMandelbrot(image.get(), b, limit, true); break;
    case Picture::threeSine: referenceMandelbrot(image.get(), b, limit, false); break;
    case Picture::cubic: referenceCubicVariant(image.get(), b, limit); break;
    case Picture::colourTable: referenceColorTable(image.get()); break;
  }
  return image;
}

// Repeats the picture loop's expressions in the same order, so a column inside the picture gets
// the very double the loop samples.
double referenceColumnX(const ViewBounds& b, int64_t px, uint32_t width) {
  double stepX = (b.xMax - b.xMin) / (width - 1);
  double x0 = stepX * 0.5 + b.xMin;
  return x0 + px * stepX;
}

double referenceRowY(const ViewBounds& b, int64_t py, uint32_t height) {
  double stepY = (b.yMax - b.yMin) / (height - 1);
  double y0 = b.yMax - stepY * 0.5;
  return y0 - py * stepY;
}

ViewBounds referenceDrag(double pressX, double pressY, double releaseX) {
  // Multiplying by the height first keeps the division in floating point. A leftward drag makes d
  // negative, and the rectangle comes out mirrored on both axes.
  double d = (releaseX - pressX) * WINDOW_HEIGHT / WINDOW_WIDTH;
  return ViewBounds{pressX, releaseX, pressY - d, pressY};
}

ViewBounds referenceZoom(const ViewBounds& b, uint32_t px, uint32_t py, double factor) {
  double x = referenceColumnX(b, px);
  double y = referenceRowY(b, py);
  double dx = b.xMax - b.xMin;
  double hx = (dx * factor) * 0.5;
  // The height comes from the new width, not from the old height: a view 3 wide at factor 0.5
  // becomes 1.5 wide and 0.75 tall.
  double hy = (factor * (dx * factor)) * 0.5;
  return ViewBounds{x - hx, x + hx, y - hy, y + hy};
}

uint32_t referenceKeyLimit(SDLKey key) {
  // The digit keys have consecutive codes, so this range check also keeps the index within the
  // seven entries used.
  if (key < SDLK_1 || key > SDLK_7) return 0;
  return KEY_LIMITS[key - SDLK_1];
}

// A negative v maps to 1 + |v|, so the scaled value can pass 255 and wraps: -0.5 gives 382, then
// 126. The step through uint32_t matters because casting an out-of-range double straight to Uint8
// is undefined.
static Uint8 tableChannel(double v) {
  double f = v >= 0 ? v : 1 - v;
  return static_cast<Uint8>(static_cast<uint32_t>(trunc(255 * f)) % 256);
}

void referenceColorTable(SDL_Surface* image) {
  uint32_t width = image->w, height = image->h;
  for (uint32_t i = 0; i < height; ++i) {
    for (uint32_t j = 0; j < width; ++j) {
      uint32_t k = i * width + j;
      // Red and green use k + 1, blue uses k. Pixel 200 has sines of about 0.014, -0.358 and
      // -0.342, which give 3, 90 and 86.
      double t = (k + 1) * 0.017453292519943295;
      double a = sin(t / 255);
      double b = sin(t) * cos(t / 510);
      double c = sin(k * 0.017453292519943295);
      putPixel(image, j, i,
               SDL_MapRGB(image->format, tableChannel(a), tableChannel(b), tableChannel(c)));
    }
  }
}

uint32_t pixelAt(const SDL_Surface* image, int x, int y) {
  const auto* row = static_cast<const uint8_t*>(image->pixels) + y * image->pitch;
  uint32_t v;
  // Assumes four bytes a pixel; memcpy avoids any alignment or aliasing demand on the row.
  memcpy(&v, row + x * 4, 4);
  return v;
}

std::string firstDifference(const uint32_t* got, const uint32_t* want,
                            uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t g = got[size_t(y) * width + x], w = want[size_t(y) * width + x];
      if (g != w) {
        char text[96];
        snprintf(text, sizeof text, "first difference at x %u, y %u: got 0x%08X, want 0x%08X",
                 x, y, g, w);
        return text;
      }
    }
  }
  return "";
}

std::string firstDifference(const double* got, const double* want,
                            uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      size_t i = size_t(y) * width + x;
      // Comparing bytes tells 0.0 from -0.0 and accepts identical NaNs, where == would do the
      // opposite.
      if (memcmp(&got[i], &want[i], sizeof(double)) != 0) {
        char text[128];
        snprintf(text, sizeof text, "first difference at x %u, y %u: got %.17g, want %.17g",
                 x, y, got[i], want[i]);
        return text;
      }
    }
  }
  return "";
}

std::string firstDifference(const SDL_Surface* got, const SDL_Surface* want) {
  // Must come first, as the loop reads both surfaces by got's size. Raw values are compared, so
  // both need the same 32-bit format.
  if (got->w != want->w || got->h != want->h) return "pictures differ in size";
  for (int y = 0; y < got->h; ++y) {
    for (int x = 0; x < got->w; ++x) {
      uint32_t g = pixelAt(got, x, y), w = pixelAt(want, x, y);
      if (g != w) {
        char text[96];
        snprintf(text, sizeof text, "first difference at x %d, y %d: got 0x%08X, want 0x%08X",
                 x, y, g, w);
        return text;
      }
    }
  }
  return "";
}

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
      // Written byte by byte, so the order is the same on every host, while the 2- and 4-byte
      // cases follow the host's byte order.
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

std::string differenceFromFile(const std::string& name, const SDL_Surface* want) {
  Surface loaded(SDL_LoadBMP(name.c_str()), SDL_FreeSurface);
  if (loaded == nullptr) return "cannot load " + name + ": " + SDL_GetError();
  // The loaded file may have another pixel layout; converting it to want's format makes the raw
  // values comparable.
  Surface saved(SDL_ConvertSurface(loaded.get(), want->format, 0), SDL_FreeSurface);
  if (saved == nullptr) return "cannot convert " + name;
  return firstDifference(saved.get(), want);
}
