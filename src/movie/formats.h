// The movie files quendrik-render writes, one row of MOVIE_FORMATS a
// format: the ending that asks for it, FFmpeg's muxer and encoder, the
// encoder's pixels and settings, and the sizes it takes. The program reads
// the table to check a movie's name and size before anything is drawn
// (and for --help); the encoder module (encode.cpp) reads the same rows to
// open the container and the codec. To add a format, add a row.
#pragma once

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

// One of an encoder's settings, as FFmpeg's options take it.
struct EncoderSetting {
  const char* key;
  const char* value;
};

struct MovieFormatRow {
  const char* ending;       // of the file's name, in any case
  const char* called;       // in messages: "an .mp4"
  const char* what;         // in --help: "an H.264 .mp4"
  const char* muxer;        // FFmpeg's name of the container
  const char* encoder;      // FFmpeg's name of the encoder
  const char* pixels;       // FFmpeg's name of the encoder's pixel format
  bool lossless;            // every frame decodes back to the exact pixels
  bool bt709;               // converted to BT.709 in limited range, and tagged so
  bool everyFrameKey;       // every frame a keyframe (each one seeks)
  uint32_t sideStep;        // each side a multiple of it (2 where the chroma is halved)
  uint32_t sideMax;         // the encoder's largest side, 0 for FFmpeg's bound alone
  int threads;              // the encoder's threads: 0 for the cores (4 at most), else so many
  const EncoderSetting* settings;
  size_t settingCount;
  const EncoderSetting* muxerSettings;
  size_t muxerSettingCount;
};

// x264's: the quality of CRF 18 at the medium preset. It holds each frame it
// looks ahead at, each it predicts from and more for each frame thread,
// some 60 MB a frame at 3840x2880 with its sub-pixel planes: one thread,
// two frames ahead, one reference and no B-frames give the PSNR and SSIM
// of its defaults (measured on zooms in both colourings) in a file 2%
// larger and less than half the memory, and the frames are drawn on the
// other cores meanwhile. The MP4's index first, so that it plays as it streams
// in; the tags kept under their own names.
inline constexpr EncoderSetting X264_SETTINGS[] = {
    {"preset", "medium"}, {"crf", "18"}, {"x264-params", "rc-lookahead=2:ref=1:bframes=0"}};
inline constexpr EncoderSetting MP4_SETTINGS[] = {{"movflags", "+faststart+use_metadata_tags"}};
// FFV1 version 3 keeps a checksum a slice; the slices themselves are cut
// by the module (encode.cpp), as FFmpeg takes them at each size.
inline constexpr EncoderSetting FFV1_SETTINGS[] = {{"slicecrc", "1"}};
// libvpx's VP9 at constant quality (CRF 18, about the PSNR of the .mp4's),
// rows of a frame coded on threads, eight frames held ahead (its default of
// 25 would hold three times the memory), at its quicker good-quality speed.
// libvpx takes sides up to 65535 but cannot make its frames past 16384.
inline constexpr EncoderSetting VP9_SETTINGS[] = {
    {"crf", "18"},    {"b", "0"},        {"deadline", "good"}, {"cpu-used", "4"},
    {"row-mt", "1"}, {"lag-in-frames", "8"}};

inline constexpr MovieFormatRow MOVIE_FORMATS[] = {
    {".mp4", "an .mp4", "an H.264 .mp4", "mp4", "libx264", "yuv420p", false, true, false, 2,
     16384, 1, X264_SETTINGS, std::size(X264_SETTINGS), MP4_SETTINGS, std::size(MP4_SETTINGS)},
    {".mkv", "an .mkv", "a lossless FFV1 .mkv", "matroska", "ffv1", "bgr0", true, false, true, 1,
     0, 0, FFV1_SETTINGS, std::size(FFV1_SETTINGS), nullptr, 0},
    {".webm", "a .webm", "a VP9 .webm", "webm", "libvpx-vp9", "yuv420p", false, true, false, 1,
     16384, 0, VP9_SETTINGS, std::size(VP9_SETTINGS), nullptr, 0},
};

// The format a movie file's name asks for by its ending, or null.
inline const MovieFormatRow* movieFormatOf(const char* name) {
  size_t n = strlen(name);
  for (const MovieFormatRow& row : MOVIE_FORMATS) {
    size_t e = strlen(row.ending);
    if (n > e && strcasecmp(name + n - e, row.ending) == 0) return &row;
  }
  return nullptr;
}

// The sizes of frame a movie file takes, known before any frame is drawn:
// FFmpeg takes a picture of W x H only where (W + 128) x (H + 128) is
// under 2^31 / 8 (its bound on every picture's memory); a format's encoder
// may take fewer (sideStep, sideMax). False when the size is taken, else
// true with the rule broken in `why`, worded to follow "WxH, and ".
inline bool movieSizeRefused(const MovieFormatRow& format, uint32_t width, uint32_t height,
                             char* why, size_t whySize) {
  constexpr uint64_t PICTURE_BOUND = (uint64_t(1) << 31) / 8;  // FFmpeg's av_image_check_size
  if (format.sideStep == 2 && (width % 2 != 0 || height % 2 != 0)) {
    snprintf(why, whySize, "%s takes even sides only", format.called);
  } else if (format.sideMax != 0 && (width > format.sideMax || height > format.sideMax)) {
    snprintf(why, whySize, "%s takes sides of at most %u", format.called, format.sideMax);
  } else if ((uint64_t(width) + 128) * (uint64_t(height) + 128) >= PICTURE_BOUND) {
    snprintf(why, whySize, "a movie takes frames of W x H with (W+128) x (H+128) under %llu only",
             static_cast<unsigned long long>(PICTURE_BOUND));
  } else {
    return false;
  }
  return true;
}

// The first format that takes frames of this size, or null: where to send
// a user whose format does not.
inline const MovieFormatRow* movieFormatTaking(uint32_t width, uint32_t height) {
  char why[128];
  for (const MovieFormatRow& row : MOVIE_FORMATS) {
    if (!movieSizeRefused(row, width, height, why, sizeof why)) return &row;
  }
  return nullptr;
}
