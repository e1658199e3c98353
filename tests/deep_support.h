// What the deep tests and the benchmark's deep cases share: the plain loop
// in MPFR, written here apart from the library's own, and Newton's method
// for the centres of deep views (minibrot nuclei and Misiurewicz points).
#pragma once

#include <cstdint>
#include <string>

#include "deep/deep.h"

// The plain loop for column j, row i of a width x height picture of the
// view, c rounded to `precision` bits from its exact value, every
// operation of the loop in MPFR at that precision.
DeepPixel testMpfrPixel(const DeepView& view, uint32_t width, uint32_t height, uint32_t j,
                        uint32_t i, Iteration iteration, uint32_t limit, uint32_t precision);

// The colour a (count, magnitude) has under a colouring, packed as 0xRRGGBB.
uint32_t colourOf(Colouring colouring, DeepPixel p);

// The nucleus of period `period` that Newton's method reaches from (x, y),
// at `precision` bits, as decimal text ("x" and "y" with `digits` digits).
// The Misiurewicz point of preperiod k and period q (z_{k+q} = z_k) the
// same way. False when Newton's method does not settle.
struct Centre {
  std::string x, y;
};
bool findNucleus(const char* x, const char* y, uint32_t period, uint32_t precision,
                 Centre* out);
bool findMisiurewicz(const char* x, const char* y, uint32_t preperiod, uint32_t period,
                     uint32_t precision, Centre* out);

// The size of the minibrot with nucleus (x, y) of period `period`
// (1 / |b l^2| of the usual estimate), as a power of ten.
double minibrotSizeLog10(const Centre& nucleus, uint32_t period, uint32_t precision);
