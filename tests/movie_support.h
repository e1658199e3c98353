// Movie files read back for the tests, through FFmpeg's libraries linked
// directly (the program itself reaches FFmpeg only through its encoder
// module): what the container and its stream say, where the MP4's index
// lies, and every frame decoded to RGB.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "movie/encode.h"

struct MovieFile {
  std::string why;          // empty when read
  std::string container;    // FFmpeg's name of the demuxer ("mov,mp4,...", "matroska,webm")
  std::string codec;        // "h264", "ffv1"
  std::string pixelFormat;  // "yuv420p", "bgr0", ...
  std::string colourMatrix, colourPrimaries, colourTransfer, colourRange;  // "bt709", "tv"
  uint32_t width = 0, height = 0;
  int64_t frameRateNum = 0, frameRateDen = 1;  // the stream's average frame rate
  // The stream's duration in its time base (durationTicks * timeBaseNum /
  // timeBaseDen seconds); 0 ticks when the file does not say.
  int64_t durationTicks = 0;
  int64_t timeBaseNum = 0, timeBaseDen = 1;
  // The container's tags, their names in lower case (Matroska stores them
  // upper case).
  std::map<std::string, std::string> tags;
  // Every frame decoded, in order, as 0x00RRGGBB pixels row after row (the
  // reference's packing); only when asked for, else just counted.
  std::vector<std::vector<uint32_t>> pixels;
  uint32_t frames = 0;
  uint32_t keyFrames = 0;  // the packets the container marks as keyframes (each seeks)
};

// Reads `name`; with `decode`, every frame's pixels too.
MovieFile readMovie(const std::string& name, bool decode);

// For an MP4 file: "moov mdat" or "mdat moov", the order of its index and
// its media among the top-level boxes; an error text when it cannot be read.
std::string indexAndMediaOrder(const std::string& name);

// Frame k of the tests' movies: width x height pixels of 4 bytes (red,
// green, blue, unused), noise in red and the unused byte, gradients in
// green and blue, so that every channel and every place differs.
inline void syntheticFrame(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t k) {
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ (k * 0xC2B2AE3Du);
      h ^= h >> 15;
      h *= 0x2C1B3C6Du;
      h ^= h >> 12;
      uint8_t* p = pixels + (size_t(y) * width + x) * 4;
      p[0] = uint8_t(h);
      p[1] = uint8_t(x * 3 + k * 7);
      p[2] = uint8_t(y * 5 + x);
      p[3] = uint8_t(h >> 24);
    }
  }
}

// Hands a frame of width x height pixels (4 bytes each, as syntheticFrame
// makes them) to the encoder as the sink does, a few rows at a time (7, so
// that the pieces fall anywhere on the chroma's pairs of rows); false once
// the movie has failed (movieFailure says why).
inline bool encodeFrame(MovieEncoder* movie, const uint8_t* pixels, uint32_t width,
                        uint32_t height) {
  constexpr uint32_t PIECE = 7;
  if (!beginMovieFrame(movie)) return false;
  for (uint32_t row = 0; row < height; row += PIECE) {
    uint32_t count = height - row < PIECE ? height - row : PIECE;
    std::vector<const uint8_t*> rows(count);
    for (uint32_t k = 0; k < count; ++k) rows[k] = pixels + size_t(row + k) * width * 4;
    if (!movieRows(movie, rows.data(), count)) return false;
  }
  return endMovieFrame(movie);
}

// The same frame in the reference's packing, 0x00RRGGBB.
inline std::vector<uint32_t> syntheticPixels(uint32_t width, uint32_t height, uint32_t k) {
  std::vector<uint8_t> bytes(size_t(width) * height * 4);
  syntheticFrame(bytes.data(), width, height, k);
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = uint32_t(bytes[4 * i]) << 16 | uint32_t(bytes[4 * i + 1]) << 8 | bytes[4 * i + 2];
  }
  return pixels;
}
