// --verify: the pixels chosen, taken as the rows are drawn, and drawn again
// by the plain loop, sample by sample, averaged as the poster averages them.
#include "poster/verify.h"

#include <cstdio>
#include <string>

#include "poster/output.h"

namespace {

// The plain loop in doubles for one sample: the iteration as the viewer
// defines it (the orbit starts at c; a sum that is not a number never
// escapes), its count and |z|^2 at the escape.
DeepPixel doubleLoop(Iteration iteration, double cx, double cy, uint32_t limit) {
  double zx = cx, zy = cy;
  for (uint32_t n = 0; n < limit; ++n) {
    double x2 = zx * zx, y2 = zy * zy;
    if (x2 + y2 > 4) return {n, x2 + y2};
    if (iteration == Iteration::quadratic) {
      zy = zy * (zx + zx) + cy;
      zx = (x2 - y2) + cx;
    } else {
      double x = (zy * (x2 * 3) - y2 * zy) + cx;
      zy = (x2 * zx - y2 * (zx * 3)) + cy;
      zx = x;
    }
  }
  return {NEVER_ESCAPES, 0};
}

Rgb colourOf(const ViewRecord& v, const DeepPixel& p) {
  return colouringRow(v.colouring).colour(p.count, p.magnitude);
}

bool sameRgb(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// One pixel drawn again: its colour, averaged over its samples as the
// poster averages them; false when a sample is unstable.
bool drawAgain(const Poster& o, const DeepPicture* deep, const DeepView& view, uint64_t pixel,
               uint32_t& colour) {
  const uint32_t n = o.samples;
  const uint64_t row = pixel / o.width, column = pixel % o.width;
  const PixelGrid grid = sampleGrid(o);
  uint32_t sums[3] = {0, 0, 0};
  for (uint32_t a = 0; a < n; ++a) {
    for (uint32_t b = 0; b < n; ++b) {
      const uint32_t sj = uint32_t(column * n + b), si = uint32_t(row * n + a);
      Rgb c;
      if (deep == nullptr) {
        c = colourOf(o.view, doubleLoop(o.view.iteration, columnX(grid, sj), rowY(grid, si),
                                        o.view.limit));
      } else {
        const uint32_t bits = deepPlanInfo(deep).precision;
        DeepPixel p = mpfrPixel(view, n * o.width, n * o.height, sj, si, o.view.iteration,
                                o.view.limit, bits);
        DeepPixel q = mpfrPixel(view, n * o.width, n * o.height, sj, si, o.view.iteration,
                                o.view.limit, bits + 64);
        c = colourOf(o.view, p);
        if (p.count != q.count || !sameRgb(c, colourOf(o.view, q))) return false;
      }
      sums[0] += c.r, sums[1] += c.g, sums[2] += c.b;
    }
  }
  const uint32_t block = n * n;
  colour = ((sums[0] + block / 2) / block) << 16 | ((sums[1] + block / 2) / block) << 8 |
           (sums[2] + block / 2) / block;
  return true;
}

}  // namespace

void planVerification(Verification& v, const Poster& o, uint32_t firstRow, uint32_t endRow,
                      uint64_t count) {
  const uint64_t first = uint64_t(firstRow) * o.width, end = uint64_t(endRow) * o.width;
  const uint64_t total = end - first;
  if (count > total) count = total;
  v.pixels.clear();
  v.pixels.reserve(count);
  for (uint64_t k = 0; k < count; ++k) {
    // Evenly spread, the first and last pixels among them.
    uint64_t at = count == 1 ? 0 : (unsigned __int128)(total - 1) * k / (count - 1);
    v.pixels.push_back(first + at);
  }
  v.drawn.assign(v.pixels.size(), 0);
  v.next = 0;
}

void takeDrawnPixels(Verification& v, const Poster& o, uint32_t firstRow, uint32_t rows,
                     const uint8_t* pixels) {
  const uint64_t first = uint64_t(firstRow) * o.width, end = first + uint64_t(rows) * o.width;
  for (; v.next < v.pixels.size() && v.pixels[v.next] < end; ++v.next) {
    const uint8_t* p = pixels + (v.pixels[v.next] - first) * 4;
    v.drawn[v.next] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
}

bool checkVerification(const Verification& v, const Poster& o, const DeepPicture* deep) {
  DeepView view;
  if (deep != nullptr) deepViewOf(o.exact, o.width, o.height, &view, nullptr);
  uint64_t agree = 0, unstable = 0, differ = 0;
  for (size_t k = 0; k < v.pixels.size(); ++k) {
    uint32_t colour = 0;
    if (!drawAgain(o, deep, view, v.pixels[k], colour)) {
      ++unstable;
    } else if (colour == v.drawn[k]) {
      ++agree;
    } else {
      if (differ++ == 0) {
        complain("%s: pixel (%llu, %llu) drawn %06x, the plain loop's %06x", o.file,
                 static_cast<unsigned long long>(v.pixels[k] % o.width),
                 static_cast<unsigned long long>(v.pixels[k] / o.width), v.drawn[k], colour);
      }
    }
  }
  const char* loop = deep != nullptr ? "the MPFR loop" : "the plain double loop";
  complain("%s: %llu of %zu pixels drawn again agree with %s%s%s", o.file,
           static_cast<unsigned long long>(agree), v.pixels.size(), loop,
           unstable > 0 ? (", " + std::to_string(unstable) +
                           " unstable (the loop's colour changes with 64 bits more)")
                              .c_str()
                        : "",
           differ > 0 ? (", " + std::to_string(differ) + " differ").c_str() : "");
  return differ == 0;
}
