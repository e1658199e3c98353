// The tests' side of quendrik-render: its runs, its PNG files read back
// with libpng, and the pictures they must equal.
#include "poster_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;


// Errors come back in `why` rather than as a test failure. Pixels and texts are filled in only for
// an 8-bit RGB file, but width and height may already be set when `why` is not empty, so callers
// look at `why` first.
Png readPng(const std::string& name) {
  Png result;
  FILE* file = fopen(name.c_str(), "rb");
  if (file == nullptr) {
    result.why = "cannot open " + name;
    return result;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row;
  // libpng reports an error by jumping back to here, so a failure in any read below ends in this
  // branch, which frees the structs and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    result.why = "a damaged PNG file";
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return result;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  // No conversions are asked of libpng, so the loop below can count on three bytes a pixel only
  // when the file itself is stored that way.
  if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB) {
    result.why = "not an 8-bit RGB PNG";
  } else {
    // One pixel is enough: the surface only lends its pixel format, so that the words packed here
    // compare equal to those of the reference pictures.
    Surface format = newImage(1, 1);
    row.resize(size_t(result.width) * 3);
    result.pixels.resize(size_t(result.width) * result.height);
    for (uint32_t y = 0; y < result.height; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (uint32_t x = 0; x < result.width; ++x) {
        const uint8_t* p = &row[size_t(x) * 3];
        result.pixels[size_t(y) * result.width + x] = SDL_MapRGB(format->format, p[0], p[1], p[2]);
      }
    }
    // Reading to the end comes before asking for the texts, as text chunks may also follow the
    // image data.
    png_read_end(png, info);
    png_textp texts = nullptr;
    int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) result.texts[texts[i].key] = texts[i].text;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(file);
  return result;
}

bool writePng(const std::string& name, uint32_t width, uint32_t height,
              const std::map<std::string, std::string>& texts, int channels) {
  const int type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                   : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                                   : PNG_COLOR_TYPE_RGB;
  FILE* file = fopen(name.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // One row serves for the whole picture. Every byte is 128, the alpha channel's too; 5 pixels of
  // 4 channels make 20 bytes.
  std::vector<uint8_t> grey(size_t(width) * channels, 128);
  std::vector<png_text> chunks;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (const auto& [key, text] : texts) {
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = const_cast<char*>(key.c_str());
    chunk.text = const_cast<char*>(text.c_str());
    chunks.push_back(chunk);
  }
  // The texts must be set before png_write_info for them to stand ahead of the pixel rows.
  png_set_text(png, info, chunks.data(), static_cast<int>(chunks.size()));
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, grey.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
  // write.
  return fclose(file) == 0;
}

std::string differenceOf(const Png& got, SDL_Surface* want) {
  if (!got.why.empty()) return got.why;
  if (got.width != uint32_t(want->w) || got.height != uint32_t(want->h)) {
    return "a poster of " + std::to_string(got.width) + "x" + std::to_string(got.height) +
           ", want " + std::to_string(want->w) + "x" + std::to_string(want->h);
  }
  // The surface is copied pixel by pixel because its rows may be padded, while firstDifference
  // gets both pictures as plain arrays.
  std::vector<uint32_t> wanted(got.pixels.size());
  for (uint32_t y = 0; y < got.height; ++y) {
    for (uint32_t x = 0; x < got.width; ++x) wanted[size_t(y) * got.width + x] = pixelAt(want, x, y);
  }
  return firstDifference(got.pixels.data(), wanted.data(), got.width, got.height);
}

Outcome render(const std::vector<std::string>& args, const Surroundings& around) {
  Launch launch;
  launch.argv = {renderProgram()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = environmentWith(around.env);
  // The logs go one folder up, so the current folder must be the poster folder, with a writable
  // parent.
  launch.out = "../render.out";
  launch.err = "../render.err";
  launch.limits = around.limits;
  launch.user = around.user;
  launch.umask = around.umask;
  Child child(spawn(launch));
  // Braced initialisers run left to right, so the child has ended before its error log is read.
  Outcome run{child.wait(around.timeoutMs), readFile("../render.err")};
  EXPECT_EQ(readFile("../render.out"), "") << "nothing on standard output";
  return run;
}

// whole.png must not be there before the call, or the last check fails even when the join was
// rightly refused.
void expectJoinRefused(const std::vector<std::string>& files, const std::string& line) {
  std::vector<std::string> args = {"--join", "whole.png"};
  args.insert(args.end(), files.begin(), files.end());
  Outcome run = render(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quendrik-render: " + line + "\n");
  EXPECT_FALSE(fileExists("whole.png"));
}

// `path` is already set from `logs` when this body runs. The change of folder holds for the whole
// process, and the bare file names the tests use depend on it.
PosterDir::PosterDir() {
  fs::create_directory(path);
  fs::current_path(path);
}

Surface referenceOf(Picture picture, const ViewBounds& b, uint32_t limit, uint32_t width,
                    uint32_t height) {
  Surface image = newImage(width, height);
  if (picture == Picture::cubic) referenceCubicVariant(image.get(), b, limit);
  else referenceMandelbrot(image.get(), b, limit, picture == Picture::smooth);
  return image;
}

// --cubic goes alone, since a --colours after it would turn the iteration back to quadratic.
std::vector<std::string> pictureOptions(Picture picture) {
  if (picture == Picture::cubic) return {"--cubic"};
  return {"--colours", picture == Picture::smooth ? "grey" : "sine"};
}

// Seventeen significant digits bring back exactly the same double; 0.1 is written
// 0.10000000000000001. Four numbers of at most 24 characters and three commas fit the buffer.
std::string viewText(const ViewBounds& b) {
  char text[160];
  snprintf(text, sizeof text, "%.17g,%.17g,%.17g,%.17g", b.xMin, b.xMax, b.yMin, b.yMax);
  return text;
}

// Point by point, as the larger picture may be wider than a surface can be.
std::vector<uint32_t> averagedReference(Picture picture, const ViewBounds& b, uint32_t limit,
                                        uint32_t width, uint32_t height, uint32_t n) {
  Surface format = newImage(1, 1);
  std::vector<uint32_t> pixels(size_t(width) * height);
  // Adding half the block rounds to the nearest value. With n = 3 the block is 9 and half is 4: a
  // sum of 1003 gives 111 and 1004 gives 112. With n = 1 half is 0 and the colour stays as it is.
  const uint32_t block = n * n, half = block / 2;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (uint32_t i = 0; i < block; ++i) {
        // `i` walks the block row by row: for n = 3, x = 2, y = 1, i = 5 the sample is column 8,
        // row 4. The products are 32-bit, so n * width and n * height must fit.
        ReferenceRgb c = referenceColour(picture, referenceColumnX(b, n * x + i % n, n * width),
                                         referenceRowY(b, n * y + i / n, n * height), limit);
        sum[0] += c.r;
        sum[1] += c.g;
        sum[2] += c.b;
      }
      pixels[size_t(y) * width + x] =
          SDL_MapRGB(format->format, uint8_t((sum[0] + half) / block),
                     uint8_t((sum[1] + half) / block), uint8_t((sum[2] + half) / block));
    }
  }
  return pixels;
}

// `want` must hold width * height words, as its length is not checked here. Sizes are compared
// first because firstDifference takes a single width and height for both pictures.
std::string differenceOf(const Png& got, const std::vector<uint32_t>& want, uint32_t width,
                         uint32_t height) {
  if (!got.why.empty()) return got.why;
  if (got.width != width || got.height != height) {
    return "a poster of " + std::to_string(got.width) + "x" + std::to_string(got.height);
  }
  return firstDifference(got.pixels.data(), want.data(), width, height);
}

