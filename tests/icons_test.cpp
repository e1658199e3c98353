// The desktop icons the build draws with the renderer: each a PNG picture
// of its size that SDL_image reads, the set opaque at the middle and the
// far plane around it clear. QUENDRIK_ICON_DIR in the environment names
// another icon theme folder to look in, such as the installed hicolor.
#include <gtest/gtest.h>
#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <string>

#include "process_support.h"

#ifndef QUENDRIK_ICON_DIR
#error "QUENDRIK_ICON_DIR must name the folder the build draws the icons into"
#endif

namespace {

Uint8 alphaAt(SDL_Surface* s, int x, int y) {
  const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
  Uint32 pixel = 0;
  memcpy(&pixel, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
  Uint8 r, g, b, a;
  SDL_GetRGBA(pixel, s->format, &r, &g, &b, &a);
  return a;
}

TEST(Icons, EverySizeIsAPictureOfTheSetOnAClearGround) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    std::string name = copyUnderTest("QUENDRIK_ICON_DIR", QUENDRIK_ICON_DIR) + "/" +
                       std::to_string(size) + "x" + std::to_string(size) +
                       "/apps/org.quendrik.Quendrik.png";
    SDL_Surface* icon = IMG_Load(name.c_str());
    ASSERT_NE(icon, nullptr) << name << ": " << SDL_GetError();
    EXPECT_EQ(icon->w, size);
    EXPECT_EQ(icon->h, size);
    ASSERT_EQ(icon->format->BytesPerPixel, 4);
    EXPECT_EQ(alphaAt(icon, size / 2, size / 2), 255);
    EXPECT_EQ(alphaAt(icon, 0, 0), 0);
    SDL_FreeSurface(icon);
  }
}

}  // namespace
