// The browser's BMP writer (src/web/bmp.cpp) against SDL 1.2's own
// SDL_SaveBMP, which the desktop viewer saves with: the same bytes for the
// viewer's pictures and for small pictures of every pixel value, and a
// refusal, with a reason, of a picture of another kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reference.h"
#include "web/bmp.h"

namespace {

// Room for any picture here, as the viewer gives the writer.
size_t roomFor(SDL_Surface* image) { return size_t(image->w) * image->h * 4 + 65536; }

std::vector<uint8_t> sdlBytes(SDL_Surface* image) {
  std::vector<uint8_t> bytes(roomFor(image));
  SDL_RWops* rw = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
  EXPECT_NE(rw, nullptr);
  if (rw == nullptr) return {};
  EXPECT_EQ(SDL_SaveBMP_RW(image, rw, 0), 0) << SDL_GetError();
  long size = SDL_RWtell(rw);
  SDL_RWclose(rw);
  bytes.resize(size > 0 ? size_t(size) : 0);
  return bytes;
}

std::vector<uint8_t> writerBytes(SDL_Surface* image) {
  std::vector<uint8_t> bytes(roomFor(image));
  const char* why = "";
  size_t size = writeBmp(image, bytes.data(), bytes.size(), &why);
  EXPECT_NE(size, 0u) << why;
  bytes.resize(size);
  return bytes;
}

// Empty when equal; else the first difference, in the headers by byte
// offset, in the pixels as x, y (rows are stored bottom first) and the
// four bytes each file has there.
std::string differenceOf(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                         int width, int height) {
  const size_t pixelsAt = 122;
  char text[160];
  if (got.size() != want.size()) {
    snprintf(text, sizeof text, "%zu bytes, want %zu", got.size(), want.size());
    return text;
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    if (i < pixelsAt || width <= 0) {
      snprintf(text, sizeof text, "byte %zu: got 0x%02x, want 0x%02x", i, got[i], want[i]);
      return text;
    }
    size_t p = (i - pixelsAt) / 4;
    size_t at = pixelsAt + p * 4;
    int x = int(p % size_t(width)), y = height - 1 - int(p / size_t(width));
    snprintf(text, sizeof text, "pixel %d, %d: got %02x%02x%02x%02x, want %02x%02x%02x%02x", x, y,
             got[at], got[at + 1], got[at + 2], got[at + 3], want[at], want[at + 1],
             want[at + 2], want[at + 3]);
    return text;
  }
  return "";
}

struct ViewerPicture {
  const char* name;
  Picture picture;
  ViewBounds bounds;
  uint32_t limit;
};

const ViewerPicture VIEWER_PICTURES[] = {
    {"start view, smooth grey", Picture::smooth, START, START_UP_LIMIT},
    {"seahorse valley, three-sine", Picture::threeSine, {-0.80, -0.70, 0.05, 0.125}, 1000},
    {"cubic variant", Picture::cubic, START, FIRST_LIMIT},
    {"colour table", Picture::colourTable, START, 0},
};

TEST(BmpWriter, ViewerPicturesAsSdlSavesThem) {
  for (const ViewerPicture& v : VIEWER_PICTURES) {
    SCOPED_TRACE(v.name);
    Surface image = referencePicture(v.picture, v.bounds, v.limit);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> want = sdlBytes(image.get());
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(differenceOf(writerBytes(image.get()), want, image->w, image->h), "");
  }
}

// Odd sizes (rows of 1 to 7 pixels, one row, one column) filled with
// values that touch every bit of every channel, alpha included.
TEST(BmpWriter, SmallPicturesOfEveryValueAsSdlSavesThem) {
  const int SIZES[][2] = {{1, 1}, {3, 2}, {7, 5}, {1, 9}, {256, 1}, {5, 256}};
  for (const auto& size : SIZES) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    Surface image = newImage(size[0], size[1]);
    ASSERT_NE(image, nullptr);
    uint32_t seed = 12345;
    for (int y = 0; y < image->h; ++y) {
      auto* row =
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->pixels) + y * image->pitch);
      for (int x = 0; x < image->w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[x] = seed ^ uint32_t(x * 0x01010101u);
      }
    }
    std::vector<uint8_t> want = sdlBytes(image.get());
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(differenceOf(writerBytes(image.get()), want, image->w, image->h), "");
  }
}

TEST(BmpWriter, RefusesAPictureWithoutAlphaAndSaysWhy) {
  Surface image(SDL_CreateRGBSurface(0, 4, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0), SDL_FreeSurface);
  ASSERT_NE(image, nullptr);
  std::vector<uint8_t> bytes(roomFor(image.get()));
  const char* why = "";
  EXPECT_EQ(writeBmp(image.get(), bytes.data(), bytes.size(), &why), 0u);
  EXPECT_STREQ(why, "only 32-bit pictures with alpha are written");
}

TEST(BmpWriter, RefusesWhenTheRoomIsTooSmall) {
  Surface image = newImage(4, 4);
  ASSERT_NE(image, nullptr);
  std::vector<uint8_t> bytes(122 + 4 * 4 * 4);
  const char* why = "";
  EXPECT_EQ(writeBmp(image.get(), bytes.data(), bytes.size(), &why), 0u);
  EXPECT_STREQ(why, "the BMP writer failed");
}

}  // namespace
