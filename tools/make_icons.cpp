// Makes the desktop icons: the set drawn by the program's own renderer over
// a square view, four samples a side for each icon pixel, averaged, and
// written as PNG files at the sizes the hicolor theme expects. Points that
// escape at once are left transparent, so the icon is the set and its halo.
//
// Usage: quendrik-icons FOLDER  (writes FOLDER/NxN/apps/org.quendrik.Quendrik.png)
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/render.h"

namespace {

const uint32_t SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};
const char ICON_NAME[] = "org.quendrik.Quendrik.png";
constexpr uint32_t SAMPLES = 4;  // per side of an icon pixel
constexpr uint32_t LIMIT = 200;
// A square around the whole set, a little wider than it.
constexpr double X_MIN = -2.15, X_MAX = 0.75, Y_MIN = -1.45, Y_MAX = 1.45;

// ---- The icon ------------------------------------------------------------

std::vector<uint8_t> renderIcon(uint32_t size) {
  uint32_t n = size * SAMPLES;
  PixelGrid grid = gridFor(X_MIN, X_MAX, Y_MIN, Y_MAX, n, n);
  std::vector<uint32_t> counts(size_t(n) * n);
  std::vector<double> magnitudes(size_t(n) * n);
  escapeRows(Iteration::quadratic, grid, 0, n, LIMIT, true, counts.data(), magnitudes.data());
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (uint32_t sy = 0; sy < SAMPLES; ++sy) {
        for (uint32_t sx = 0; sx < SAMPLES; ++sx) {
          size_t i = size_t(y * SAMPLES + sy) * n + x * SAMPLES + sx;
          uint32_t count = counts[i];
          // Interior points dark, the first escapes clear, the rest opaque.
          uint32_t opacity = count == NEVER_ESCAPES ? 255 : count < 2 ? 0 : 255;
          Rgb p = count == NEVER_ESCAPES ? Rgb{32, 16, 16} : threeSineColour(count);
          sum[0] += p.r * opacity;
          sum[1] += p.g * opacity;
          sum[2] += p.b * opacity;
          sum[3] += opacity;
        }
      }
      uint8_t* out = &rgba[(size_t(y) * size + x) * 4];
      for (int c = 0; c < 3; ++c) out[c] = sum[3] == 0 ? 0 : uint8_t(sum[c] / sum[3]);
      out[3] = uint8_t(sum[3] / (SAMPLES * SAMPLES));
    }
  }
  return rgba;
}

bool makeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (uint32_t size : SIZES) {
    std::string folder = std::string(argv[1]) + "/" + std::to_string(size) + "x" +
                         std::to_string(size) + "/apps";
    std::string name = folder + "/" + ICON_NAME;
    std::vector<uint8_t> rgba = renderIcon(size);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = size;
    image.height = size;
    image.format = PNG_FORMAT_RGBA;
    if (!makeFolders(folder) ||
        png_image_write_to_file(&image, name.c_str(), 0, rgba.data(), 0, nullptr) == 0) {
      fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], name.c_str(),
              image.warning_or_error != 0 ? image.message : strerror(errno));
      return 1;
    }
  }
  stopRenderThreads();
  return 0;
}
