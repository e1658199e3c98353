// The pixel grid: which plane point each pixel samples. One mapping, used by
// the renderers, the mouse commands and the zoom, so that a pixel and the
// point the program says is under it can never disagree by a rounding.
// Plain data, free of SDL, so the render threads can use it.
#pragma once

#include <cstdint>

// A rectangle of the plane: the view's, and an element of its history.
struct ViewBounds {
  double xMin;
  double xMax;
  double yMin;
  double yMax;
};

// Column j, row i samples (x0 + j * stepX, y0 - i * stepY): half a step in
// from the rectangle's left and top edges, row 0 at the top.
struct PixelGrid {
  double x0;
  double stepX;
  double y0;
  double stepY;
  uint32_t width;
  uint32_t height;
};

inline PixelGrid gridFor(double xMin, double xMax, double yMin, double yMax, uint32_t width,
                         uint32_t height) {
  double stepX = (xMax - xMin) / (width - 1);
  double stepY = (yMax - yMin) / (height - 1);
  return PixelGrid{stepX * 0.5 + xMin, stepX, yMax - stepY * 0.5, stepY, width, height};
}

// Signed, so that a position off the grid (a button released left of or
// above the window) maps by the same formula to a point beyond the edge.
inline double columnX(const PixelGrid& g, int64_t j) { return g.x0 + j * g.stepX; }
inline double rowY(const PixelGrid& g, int64_t i) { return g.y0 - i * g.stepY; }
