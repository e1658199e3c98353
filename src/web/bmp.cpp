// A picture's BMP file in memory, written here for the browser, whose SDL
// has no BMP writer: the bytes SDL 1.2's SDL_SaveBMP gives for a 32-bit
// picture with an alpha channel (the viewer's only kind). A BITMAPV4HEADER
// with bit fields, the pixels bottom row first as blue, green, red, alpha,
// no resolution and no colour-space end points ("Win " names the system's
// own). tests/bmp_test.cpp holds these bytes to SDL's for the same
// pictures.
#include "web/bmp.h"

#include <cstring>

namespace {

constexpr uint32_t FILE_HEADER = 14;
constexpr uint32_t INFO_HEADER = 108;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t LCS_WINDOWS_COLOR_SPACE = 0x57696E20;  // "Win "

struct Writer {
  uint8_t* at;
  void u16(uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at += 2;
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
    at += 4;
  }
  void zeros(size_t n) {
    memset(at, 0, n);
    at += n;
  }
};

// A channel of a pixel as 8 bits, through its mask.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t v = (pixel & mask) >> __builtin_ctz(mask);
  int bits = __builtin_popcount(mask);
  return bits >= 8 ? uint8_t(v >> (bits - 8)) : uint8_t(v << (8 - bits));
}

}  // namespace

size_t writeBmp(SDL_Surface* image, uint8_t* out, size_t capacity, const char** why) {
  const SDL_PixelFormat* f = image->format;
  if (f->BytesPerPixel != 4 || f->Amask == 0) {
    *why = "only 32-bit pictures with alpha are written";
    return 0;
  }
  uint32_t w = uint32_t(image->w), h = uint32_t(image->h);
  uint32_t pixelBytes = w * h * 4;
  uint32_t offset = FILE_HEADER + INFO_HEADER;
  size_t size = size_t(offset) + pixelBytes;
  if (size >= capacity) {
    *why = "the BMP writer failed";
    return 0;
  }
  Writer o{out};
  o.u16('B' | ('M' << 8));
  o.u32(uint32_t(size));
  o.u32(0);
  o.u32(offset);
  o.u32(INFO_HEADER);
  o.u32(w);
  o.u32(h);
  o.u16(1);
  o.u16(32);
  o.u32(BI_BITFIELDS);
  o.u32(pixelBytes);
  o.zeros(16);  // resolution, colours used, colours important
  o.u32(0x00FF0000);
  o.u32(0x0000FF00);
  o.u32(0x000000FF);
  o.u32(0xFF000000);
  o.u32(LCS_WINDOWS_COLOR_SPACE);
  o.zeros(36 + 12);  // end points, gamma
  SDL_LockSurface(image);
  for (uint32_t row = h; row-- > 0;) {
    const uint8_t* line = static_cast<const uint8_t*>(image->pixels) + size_t(row) * image->pitch;
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t p;
      memcpy(&p, line + size_t(x) * 4, 4);
      o.at[0] = channel(p, f->Bmask);
      o.at[1] = channel(p, f->Gmask);
      o.at[2] = channel(p, f->Rmask);
      o.at[3] = channel(p, f->Amask);
      o.at += 4;
    }
  }
  SDL_UnlockSurface(image);
  return size;
}
