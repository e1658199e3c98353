// The benchmark's pictures of the viewer's size: the views and limits that
// matter, which quendrik-bench times against the plain loops and
// quendrik-web-bench times natively and in the browser alike.
#pragma once

#include <cstdint>

#include "config.h"
#include "render/kernel.h"

struct Case {
  const char* name;
  Iteration iteration;
  bool smooth;
  ViewBounds bounds;
  uint32_t limit;
  bool detectCycles;
};

inline constexpr ViewBounds INTERIOR_VIEW{-0.6, 0.2, -0.3, 0.3};
inline constexpr ViewBounds BOUNDARY_VIEW{-0.748, -0.742, 0.099, 0.1035};

inline constexpr Case VIEWER_CASES[] = {
    {"start view, 200, smooth (start-up picture)", Iteration::quadratic, true, START, 200, true},
    {"start view, 1000", Iteration::quadratic, true, START, 1000, true},
    {"start view, 10000", Iteration::quadratic, true, START, 10000, true},
    {"all-interior view, 10000", Iteration::quadratic, true, INTERIOR_VIEW, 10000, true},
    {"boundary-heavy view, 10000", Iteration::quadratic, true, BOUNDARY_VIEW, 10000, true},
    {"cubic variant, start view, 10000", Iteration::cubic, false, START, 10000, true},
    {"all-interior view, 10000, no cycle detection", Iteration::quadratic, true, INTERIOR_VIEW,
     10000, false},
};
