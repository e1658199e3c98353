// Finding and loading the encoder module, quendrik-encoder.so, which
// implements encode.h: the program itself never links FFmpeg, so that
// posters never map it.
#pragma once

#include <cstddef>

#include "movie/encode_module.h"

// Loads the module in `folder` (the folder's quendrik-encoder.so) and
// checks that it is of this program's version; null with the reason in
// `why` when there is none, it cannot be loaded or it is of another
// version. A module loaded stays loaded.
const EncoderModule* loadEncoderModule(const char* folder, char* why, size_t whySize);

// The module openMovie uses, found the first time a movie is opened: the
// one beside the running program (a build tree), else the installed one.
// Null with the reason in `why`, tried again at the next call.
const EncoderModule* encoderModule(char* why, size_t whySize);

// Has openMovie use the module in `folder` from now on, in place of the
// one it would find (for the tests, whose programs are not beside it).
// False with the reason in `why`.
bool useEncoderModule(const char* folder, char* why, size_t whySize);
