// The colourings: escape count (and |z|^2) to red, green and blue, their
// table, and the colour-table pattern. These are the definitions themselves, in the same
// libm calls, so every fast path that calls them colours exactly alike.
#include "render/render.h"

#include <cmath>
#include <cstring>

// 255 * |s| for s in [-1, 1] lies in [0, 255], where converting to an
// integer is exactly trunc. A point whose |c|^2 overflowed escapes with an
// infinite |z|^2 and a sine of NaN; it is drawn black, as the hardware's
// conversion of NaN would have it, but without the undefined cast.
static uint8_t channelOf(double s) {
  return s == s ? static_cast<uint8_t>(static_cast<uint32_t>(255 * fabs(s))) : 0;
}

Rgb smoothGreyColour(uint32_t count, double magnitude) {
  if (count == NEVER_ESCAPES) return {INTERIOR_GREY, INTERIOR_GREY, INTERIOR_GREY};
  double mu = count - log(log(sqrt(magnitude))) / log(2.0);
  uint8_t v = channelOf(sin(mu * DEGREE));
  return {v, v, v};
}

Rgb threeSineColour(uint32_t count) {
  if (count == NEVER_ESCAPES) return {INTERIOR_GREY, INTERIOR_GREY, INTERIOR_GREY};
  double a = count * DEGREE;
  return {channelOf(sin(a)), channelOf(sin(0.1 * a)), channelOf(sin(1.2 * a))};
}

// 256 mod divisor, low 8 bits. Divisors are unsigned 32-bit and wrap for
// counts near 2^32; one that wraps to 0 gives 0 rather than a trap.
static uint8_t wrapped256(uint32_t divisor) {
  return divisor == 0 ? 0 : static_cast<uint8_t>(256u % divisor);
}

Rgb cubicColour(uint32_t count) {
  if (count == NEVER_ESCAPES) return {INTERIOR_GREY, INTERIOR_GREY, INTERIOR_GREY};
  uint32_t n = count;
  return {wrapped256(13u * n + 1u), wrapped256(3u * n + 1u),
          wrapped256(7u * n + 1u)};
}

static Rgb threeSineOf(uint32_t count, double) { return threeSineColour(count); }
static Rgb cubicOf(uint32_t count, double) { return cubicColour(count); }

const ColouringRow COLOURINGS[3] = {
    {Colouring::smoothGrey, "grey", Iteration::quadratic, true, false, smoothGreyColour},
    {Colouring::threeSine, "sine", Iteration::quadratic, true, true, threeSineOf},
    {Colouring::cubicTable, "cubic", Iteration::cubic, false, true, cubicOf},
};

const ColouringRow& colouringRow(Colouring colouring) {
  for (const ColouringRow& row : COLOURINGS) {
    if (row.colouring == colouring) return row;
  }
  return COLOURINGS[0];
}

const ColouringRow* colouringNamed(const char* name) {
  for (const ColouringRow& row : COLOURINGS) {
    if (strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

static uint8_t tableChannel(double v) {
  double f = v >= 0 ? v : 1 - v;
  // trunc(255 * f) is below 511, so the cast is exact before the wrap.
  return static_cast<uint8_t>(static_cast<uint32_t>(trunc(255 * f)) & 0xFF);
}

Rgb colorTableColour(uint32_t k) {
  double t = (k + 1) * DEGREE;
  double a = sin(t / 255);
  double b = sin(t) * cos(t / 510);
  double c = sin(k * DEGREE);
  return {tableChannel(a), tableChannel(b), tableChannel(c)};
}
