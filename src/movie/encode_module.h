// What the encoder module (quendrik-encoder.so, encode.cpp) and the loader
// in the program (encode_loader.cpp) agree on: the one function the module
// exports, which hands over its table of functions. The table's layout is
// trusted only when its version, its first field, is this one: change the
// version with any change to the table, to encode.h's types or to
// formats.h's rows' layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "movie/encode.h"

inline constexpr uint32_t ENCODER_MODULE_VERSION = 2;
inline constexpr const char* ENCODER_MODULE_FILE = "quendrik-encoder.so";
inline constexpr const char* ENCODER_MODULE_ENTRY = "quendrikEncoderModule";

struct EncoderModule {
  uint32_t version;  // ENCODER_MODULE_VERSION
  MovieEncoder* (*open)(const char* path, const MovieShape& shape, char* why, size_t whySize);
  bool (*beginFrame)(MovieEncoder* movie);
  bool (*rows)(MovieEncoder* movie, const uint8_t* const* rows, uint32_t count);
  bool (*endFrame)(MovieEncoder* movie);
  bool (*finish)(MovieEncoder* movie);
  void (*failure)(const MovieEncoder* movie, char* why, size_t whySize, int& writeError);
  void (*free)(MovieEncoder* movie);
};

// The module's one exported function (named ENCODER_MODULE_ENTRY).
extern "C" const EncoderModule* quendrikEncoderModule();
