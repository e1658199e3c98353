// --verify: pixels of a poster drawn again, after the poster is drawn, by
// the plain loop the picture must equal (in doubles where double resolves
// the grid, else in MPFR at the deep renderer's precision and at 64 bits
// more), each compared with the pixel drawn. A deep pixel whose loop gives
// another colour at the higher precision is unstable: no precision vouches
// for it, and it is counted apart, not compared.
#pragma once

#include <cstdint>
#include <vector>

#include "poster/poster.h"

struct Verification {
  std::vector<uint64_t> pixels;  // the poster's pixels to draw again (row * width + column), rising
  std::vector<uint32_t> drawn;   // their colours as drawn, 0x00RRGGBB, as the rows come
  size_t next = 0;               // the next of them to take from the rows
};

// The pixels of rows first..end - 1 of the poster to verify: `count`
// spread evenly over them (VERIFY_ALL: every one).
void planVerification(Verification& v, const Poster& o, uint32_t firstRow, uint32_t endRow,
                      uint64_t count);
// Takes the drawn colours of the pixels to verify among `rows` rows from
// `firstRow` (4 bytes a pixel, red first).
void takeDrawnPixels(Verification& v, const Poster& o, uint32_t firstRow, uint32_t rows,
                     const uint8_t* pixels);
// Draws the pixels again by the plain loop (`deep` the poster's deep
// picture, null where the kernel drew it) and says how many agree, in one
// line: true when every one that can be compared agrees, else false
// (after naming the first that does not).
bool checkVerification(const Verification& v, const Poster& o, const DeepPicture* deep);
