// The program's built-in values, all in one table: the window, the start,
// the iteration limits, the zoom, the titles and the file names. The viewer
// has no options, environment settings or configuration files; its tests
// and the benchmark take these values from here too.
#pragma once

#include <cstdint>

#include "render/grid.h"

// The window, and the off-screen picture of the same size.
inline constexpr uint32_t WINDOW_WIDTH = 800;
inline constexpr uint32_t WINDOW_HEIGHT = 600;
inline constexpr int WINDOW_BITS_PER_PIXEL = 24;

// The rectangle of the plane at start: x from -2 to 1, y from -1 to 1.
inline constexpr ViewBounds START{-2.0, 1.0, -1.0, 1.0};

// Iteration limits: the start-up picture's, the limit until a number key
// sets one, the limits of keys 1 to 7, and the one that b redraws at.
inline constexpr uint32_t START_UP_LIMIT = 200;
inline constexpr uint32_t FIRST_LIMIT = 500;
inline constexpr uint32_t KEY_LIMITS[7] = {100, 250, 500, 1000, 2500, 5000, 10000};
inline constexpr uint32_t BACK_LIMIT = 1000;

// Key z: the new picture is this much of the old width wide.
inline constexpr double ZOOM_FACTOR = 0.8;

// The viewer's exit statuses: after a quit (Escape, or the window closed),
// when it cannot start, and when its display is lost.
inline constexpr int EXIT_QUIT = 1;
inline constexpr int EXIT_NO_START = 2;
inline constexpr int EXIT_DISPLAY_LOST = 3;

inline constexpr const char* TITLE = "Quendrik v2.0";
inline constexpr const char* TITLE_RENDERING = "Quendrik v2.0 - Render In Progress...";
inline constexpr const char* TITLE_RENDERED = "Quendrik v2.0 - Render Finished!";
inline constexpr const char* TITLE_COLOUR_TABLE = "Quendrik v2.0 - Color Table Finished!";

// Files, in the working directory. The doubled slash in the palette's path
// is part of the program's fixed output (its messages print the path); it
// opens the same file.
inline constexpr const char* START_PICTURE = "Save.bmp";
inline constexpr const char* SNAPSHOT_FORMAT = "Fractal number %d.bmp";
inline constexpr const char* PALETTE_PATH = "Color Maps//A Distant Fire.png";
