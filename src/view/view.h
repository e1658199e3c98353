// The one view: pixel grid, the rectangle of the plane it shows, the steps
// between pixels, the history of rectangles visited and the image it owns.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "config.h"
#include "render/grid.h"

struct FractalView {
  uint32_t width;
  uint32_t height;
  ViewBounds bounds;
  double stepX;
  double stepY;
  std::vector<ViewBounds> history;
  SDL_Surface* image;  // null when the surface could not be made

  // Argument order as the start-up call has always used it: x maximum first.
  FractalView(double xMax, double xMin, double yMax, double yMin);
  ~FractalView();
  FractalView(const FractalView&) = delete;
  FractalView& operator=(const FractalView&) = delete;

  void updateSteps();
  // The grid over the current bounds; updates the steps to its own.
  PixelGrid grid();
  // Columns and rows are signed: a button may be released off the window.
  double pixelToX(int32_t px);
  double pixelToY(int32_t py);
  void zoomAt(uint32_t px, uint32_t py, double factor);
  // False, with nothing recorded, when there is no memory for it.
  bool pushHistory();
  void popHistory();
};
