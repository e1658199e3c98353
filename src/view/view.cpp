// The view's construction, teardown, pixel mapping, zoom and history.
#include "view/view.h"

#include <new>

FractalView::FractalView(double xMax, double xMin, double yMax, double yMin)
    : width(WINDOW_WIDTH), height(WINDOW_HEIGHT), bounds{}, stepX(0.0), stepY(0.0),
      image(nullptr) {
  image = SDL_CreateRGBSurface(0, width, height, 32, 0x000000FF, 0x0000FF00,
                               0x00FF0000, 0xFF000000);
  bounds.xMin = xMin;
  bounds.xMax = xMax;
  bounds.yMin = yMin;
  bounds.yMax = yMax;
  pushHistory();
}

FractalView::~FractalView() {
  if (image != nullptr) {
    SDL_FreeSurface(image);
    image = nullptr;
  }
}

void FractalView::updateSteps() { grid(); }

PixelGrid FractalView::grid() {
  PixelGrid g = gridFor(bounds.xMin, bounds.xMax, bounds.yMin, bounds.yMax, width, height);
  stepX = g.stepX;
  stepY = g.stepY;
  return g;
}

double FractalView::pixelToX(int32_t px) { return columnX(grid(), px); }

double FractalView::pixelToY(int32_t py) { return rowY(grid(), py); }

void FractalView::zoomAt(uint32_t px, uint32_t py, double factor) {
  double x = pixelToX(px);
  double y = pixelToY(py);
  double dx = bounds.xMax - bounds.xMin;
  // The new rectangle is factor times the old width wide and factor times
  // that tall (0.64 of the old width for 0.8), whatever its shape before:
  // a height of factor, not the window's 0.75, times the new width.
  double hx = (dx * factor) * 0.5;
  double hy = (factor * (dx * factor)) * 0.5;
  bounds.xMax = x + hx;
  bounds.xMin = x - hx;
  bounds.yMax = y + hy;
  bounds.yMin = y - hy;
}

// The history grows by doubling, with the room checked for first: where it
// cannot be had the rectangle goes unrecorded and the viewer goes on.
bool FractalView::pushHistory() {
  if (history.size() == history.capacity()) {
    size_t room = history.capacity() * 2 + 16;
    void* probe = ::operator new(room * sizeof(ViewBounds), std::nothrow);
    if (probe == nullptr) return false;
    ::operator delete(probe);
    history.reserve(room);
  }
  history.push_back(bounds);
  return true;
}

void FractalView::popHistory() {
  if (history.empty()) return;
  bounds = history.back();
  history.pop_back();
}
