// Deep zooms: pictures of views too narrow for double precision, exact as
// the plain loop run in exact arithmetic (every pixel's c the exact
// rational the view's decimal bounds give). A pure library below
// quendrik-render: exact decimal numbers, deep views, the threshold past
// which double no longer resolves a view's grid, and pictures planned once
// (a reference orbit in MPFR, bilinear approximation tables) then drawn a
// band or a span at a time into escape counts and |z|^2, which the
// colourings of render.h turn into the exact loop's colours. Also the
// plain MPFR loop for one pixel, the yardstick of its tests and of
// --verify. Nothing here knows of the command line, files or movies.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <string>

#include "render/render.h"
#include "render/grid.h"

// ---- Exact decimal numbers ----------------------------------------------

// The value (negative ? -1 : 1) * digits * 10^exponent, exactly: digits a
// string of decimal digits without leading zeros ("" for zero).
struct DeepNumber {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
};

// The largest numbers of digits and powers of ten read: beyond them a
// picture's precision would not fit in memory (or time).
inline constexpr size_t DEEP_MAX_DIGITS = 100000;
inline constexpr int64_t DEEP_MAX_EXPONENT = 100000;

// Reads "-0.74364388703715870475e0", "6e-93", "1e-1000", "+12.5E+3" and the
// like, of any length: an optional sign, digits with at most one point
// (some digit on either side), an optional exponent. False with the reason
// in `why` for anything else (NaN, inf, hexadecimal, spaces, a second
// point), or for more digits or a larger exponent than can be worked with.
bool parseDeepNumber(const std::string& text, DeepNumber* out, std::string* why);

// The number as text, digits and exponent ("-74364388703715870475e-20").
std::string deepNumberText(const DeepNumber& n);

// The number as a reader would write it: positional while that takes no
// more than 24 zeros beyond its digits ("-0.000743643887"), else in
// scientific notation ("-7.4364388703715870475e-301"). parseDeepNumber
// reads it back to the same number.
std::string deepNumberDecimal(const DeepNumber& n);

// ---- Deep views ---------------------------------------------------------

// An exact rational: numerator / denominator, denominator at least 1.
struct DeepRational {
  DeepNumber numerator;
  uint64_t denominator = 1;
};

// A rectangle of the plane, its bounds exact.
struct DeepView {
  DeepRational xMin, xMax, yMin, yMax;
};

// The view X0..X1, Y0..Y1 (as --view gives it). False with the reason when
// a side has no length (X0 == X1 or Y0 == Y1).
bool deepViewFromBounds(const DeepNumber& x0, const DeepNumber& x1, const DeepNumber& y0,
                        const DeepNumber& y1, DeepView* out, std::string* why);
// The view WIDTH wide about (X, Y) for a width x height picture:
// X - WIDTH/2 .. X + WIDTH/2, Y - HEIGHT/2 .. Y + HEIGHT/2 with HEIGHT =
// WIDTH * height / width, exactly. False with the reason when WIDTH is not
// above zero or the size is below 2 x 2.
bool deepViewAround(const DeepNumber& x, const DeepNumber& y, const DeepNumber& width,
                    uint32_t pictureWidth, uint32_t pictureHeight, DeepView* out,
                    std::string* why);

// The bounds rounded to the nearest doubles.
ViewBounds nearestBounds(const DeepView& view);

// A view as its text gives it, exactly: its bounds X0,X1,Y0,Y1 (--view),
// or its centre and width X,Y,WIDTH (--at), whose height is WIDTH x H / W
// for a picture of W x H.
struct ExactView {
  bool around = false;
  DeepNumber n[4];  // X0, X1, Y0, Y1; or X, Y, WIDTH
};
// Reads "X0,X1,Y0,Y1" (around false) or "X,Y,WIDTH" (around true), each a
// number parseDeepNumber reads. False with the reason (which number, and
// why) otherwise.
bool parseExactView(const std::string& text, bool around, ExactView* out, std::string* why);
// The text parseExactView reads back to the same view, its numbers as
// deepNumberDecimal writes them.
std::string exactViewText(const ExactView& view);
// The exact view of bounds that are doubles: the decimal numbers of their
// record's text (%.17g), which read back as those doubles.
ExactView exactViewOfDoubles(const ViewBounds& bounds);
// The view of a width x height picture: as deepViewFromBounds or
// deepViewAround.
bool deepViewOf(const ExactView& view, uint32_t width, uint32_t height, DeepView* out,
                std::string* why);

// Double resolves a view's pixel grid when each step between pixels is at
// least this many units in the last place of the largest coordinate, and
// at least DEEP_SMALLEST_DOUBLE_STEP: there the double renderer draws it.
inline constexpr double DEEP_THRESHOLD_ULPS = 64;
inline constexpr double DEEP_SMALLEST_DOUBLE_STEP = 0x1p-960;

// Whether a width x height picture of the view is drawn by the double
// renderer (true) or by this library (false), from its nearest bounds.
bool doubleResolves(const DeepView& view, uint32_t width, uint32_t height);

// The view's bounds rounded to MPFR numbers of each one's precision
// (round to nearest), and an MPFR number as the decimal number of
// `digits` significant digits nearest it: for arithmetic over views, as a
// movie's path does between deep keyframes.
void deepViewBounds(const DeepView& view, mpfr_t xMin, mpfr_t xMax, mpfr_t yMin, mpfr_t yMax);
DeepNumber deepNumberOf(const mpfr_t value, int digits);

// ---- Pictures -------------------------------------------------------------

// Choices a picture is planned with; the defaults are the program's. The
// others exist for the tests and the benchmark, to reach every path.
struct DeepOptions {
  bool approximate = true;     // skip steps by the bilinear tables
  double errorScale = 1;       // scales each pixel's error bound (above 1
                               // forces pixels onto the MPFR loop)
  bool ownReference = false;   // the reference at referenceX, referenceY
  DeepNumber referenceX, referenceY;
  uint32_t extraBits = 0;      // added to the picture's precision
};

struct DeepPicture;  // opaque: planned once, drawn from many threads

// What planning found, for a progress line and the benchmark.
struct DeepPlanInfo {
  uint32_t precision;        // MPFR bits of the reference and the MPFR loop
  uint64_t orbitLength;      // points of the reference orbit kept
  bool referenceEscaped;     // the orbit ends by escaping, not at the limit
  double referenceMs;        // time to compute the reference orbit
  double tablesMs;           // time to build the bilinear tables
  uint64_t orbitBytes;       // memory of the reference orbit
  uint64_t tableBytes;       // memory of the tables
  bool extendedRange;        // deltas leave double's range (steps < 2^-900)
};

// Iterations done and saved, and pixels drawn some other way, summed
// over every draw of the picture so far.
struct DeepCounters {
  uint64_t steps;          // perturbation steps, one plain-loop step each
  uint64_t extendedSteps;  // of these, in the extended exponent
  uint64_t skipped;        // plain-loop steps skipped by the tables
  uint64_t skips;          // table entries applied
  uint64_t extendedSkips;  // of these, in the extended exponent
  uint64_t rebases;        // times a pixel went back to the orbit's start
  uint64_t mpfrPixels;     // pixels the orbit could not vouch for: MPFR loop
  uint64_t escapeUnsure;   // of these: an escape test within the error
  uint64_t levelUnsure;    //   a smooth grey level within the error
  uint64_t boundLost;      //   an error bound grown too large to go on
};

// Plans a picture of the view on a width x height grid (the grid of
// samples, N times the poster's size at N x N samples). Null with the
// reason when the memory cannot be had.
DeepPicture* planDeepPicture(const DeepView& view, uint32_t width, uint32_t height,
                             Iteration iteration, uint32_t limit, Colouring colouring,
                             const DeepOptions& options, std::string* why);
void freeDeepPicture(DeepPicture* picture);
DeepPlanInfo deepPlanInfo(const DeepPicture* picture);
DeepCounters deepCounters(const DeepPicture* picture);

// Escape counts (NEVER_ESCAPES for the interior) and |z|^2 for rows
// firstRow..firstRow + rows - 1, row-major, on every core. The colour of
// each (count, magnitude) under the picture's colouring is the exact
// loop's colour of that pixel.
void drawDeepRows(DeepPicture* picture, uint32_t firstRow, uint32_t rows, uint32_t* counts,
                  double* magnitudes);
// The same for pixels first..first + count - 1 in reading order.
void drawDeepSpan(DeepPicture* picture, uint64_t first, uint32_t count, uint32_t* counts,
                  double* magnitudes);

// ---- The plain MPFR loop ---------------------------------------------------

struct DeepPixel {
  uint32_t count;    // NEVER_ESCAPES for the interior
  double magnitude;  // fl(fl(zx*zx) + fl(zy*zy)) of the escaping z rounded
                     // to doubles; 0 for the interior
};

// The precision planDeepPicture gives a view's width x height picture.
uint32_t deepPrecision(const DeepView& view, uint32_t width, uint32_t height, uint32_t limit);
// Column j, row i of a width x height picture of the view by the plain
// loop in MPFR at `precision` bits, c rounded to it from the exact value.
DeepPixel mpfrPixel(const DeepView& view, uint32_t width, uint32_t height, uint32_t j,
                    uint32_t i, Iteration iteration, uint32_t limit, uint32_t precision);
