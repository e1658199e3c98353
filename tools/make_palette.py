#!/usr/bin/env python3
"""Writes the palette picture "Color Maps/A Distant Fire.png": a 256 by 16
gradient from black through deep red and orange to pale yellow. The viewer
only loads it; this script is how the repository's copy was made (with the
Python imaging library, Debian's python3-pil)."""
import os
import sys

from PIL import Image  # Debian's python3-pil

WIDTH, HEIGHT = 256, 16


def fire(t):
    """Colour at t in [0, 1]: black -> red -> orange -> yellow -> near white."""
    stops = [(0.0, (0, 0, 0)), (0.35, (150, 16, 0)), (0.6, (235, 90, 0)),
             (0.85, (255, 200, 40)), (1.0, (255, 250, 210))]
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            f = (t - t0) / (t1 - t0)
            return tuple(round(a + (b - a) * f) for a, b in zip(c0, c1))
    return stops[-1][1]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "Color Maps", "A Distant Fire.png")
    image = Image.new("RGB", (WIDTH, HEIGHT))
    image.putdata([fire(x / (WIDTH - 1)) for _ in range(HEIGHT) for x in range(WIDTH)])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path, optimize=True)


if __name__ == "__main__":
    main()
