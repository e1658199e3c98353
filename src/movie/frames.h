// What a movie's frames are called and carry, pure text over plain values:
// the PNG frames' names from a printf-style pattern (built here, never by
// handing the user's text to printf), the movie's record that every frame
// and the movie file carry, and a frame's place ("K of N").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "view/record.h"

// The PNG frames' names: the text around the one number, %% already made
// %, and how the number is written (%d, %5d, %05d: padded with spaces or
// zeros to `width` digits).
struct FramePattern {
  std::string before;
  std::string after;
  bool zeros;
  uint32_t width;
};
// Reads a name with exactly one %d (a 0 flag and a width of up to 2 digits
// allowed), %% for a %, and no other %: true when it is one; else false
// with why not in `why` (empty when the name holds no % at all).
bool parseFramePattern(const char* text, FramePattern& pattern, char* why, size_t whySize);
// Frame k's file name.
std::string frameName(const FramePattern& pattern, uint32_t k);

// The movie's record: its keyframes' fields (the view record's, every
// number to the digit that reads back the same), its size, samples, rate
// and frames in one line, so that equal records are frames of one movie.
// A deep movie's keyframes are named exactly too (`exactTexts`, one a
// keyframe, or none).
std::string movieRecord(const std::vector<ViewRecord>& keys,
                        const std::vector<std::string>& exactTexts, uint32_t width, uint32_t height,
                        uint32_t samples, uint32_t fps, uint32_t frames);
// The rate and frames a record says; false for a text that is no record.
bool readMovieRate(const std::string& record, uint32_t& fps, uint32_t& frames);

// "K of N", the place a frame carries.
std::string framePlace(uint32_t k, uint32_t frames);
// "K of N" with 1 <= K <= N, whole numbers and nothing else.
bool readFramePlace(const std::string& text, uint32_t& k, uint32_t& frames);
