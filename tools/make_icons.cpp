// Makes the desktop icons: the set drawn by the program's own renderer over
// a square view, four samples a side for each icon pixel, averaged, and
// written as PNG files at the sizes the hicolor theme expects. Points that
// escape at once are left transparent, so the icon is the set and its halo.
//
// Usage: quendrik-icons FOLDER  (writes FOLDER/NxN/apps/org.quendrik.Quendrik.png)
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

// ---- PNG: deflate's stored blocks need no compressor ----------------------

uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char type[5], const std::vector<uint8_t>& data) {
  putBigEndian(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// RGBA rows, 4 bytes a pixel.
std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
  std::vector<uint8_t> raw;  // each row behind its filter byte (none)
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + size_t(y) * width * 4,
               rgba.begin() + size_t(y + 1) * width * 4);
  }
  std::vector<uint8_t> zlib = {0x78, 0x01};
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    zlib.push_back(at + n == raw.size() ? 1 : 0);
    zlib.push_back(uint8_t(n));
    zlib.push_back(uint8_t(n >> 8));
    zlib.push_back(uint8_t(~n));
    zlib.push_back(uint8_t(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + n);
    if (n == 0) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  putBigEndian(zlib, b << 16 | a);
  std::vector<uint8_t> header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  putChunk(png, "IHDR", header);
  putChunk(png, "IDAT", zlib);
  putChunk(png, "IEND", {});
  return png;
}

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
    std::vector<uint8_t> png = encodePng(renderIcon(size), size, size);
    FILE* f = makeFolders(folder) ? fopen(name.c_str(), "wb") : nullptr;
    if (f == nullptr || fwrite(png.data(), 1, png.size(), f) != png.size() || fclose(f) != 0) {
      fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], name.c_str(), strerror(errno));
      return 1;
    }
  }
  stopRenderThreads();
  return 0;
}
