#!/bin/sh
# Builds the viewer for the browser into a static site (make web): index.html,
# index.js, index.wasm, index.worker.js, with the palette packed in, and
# isolate.js, which gives the page threads on a host that cannot send the
# headers for them.
# Debian's emscripten and the same sources as the desktop viewer, the
# platform's own pieces from src/web instead of the desktop's; Highway's
# headers from this machine, used header-only with one target chosen here:
# WASM (SIMD128) from Highway 1.1 on, EMU128 (plain code on Highway's
# vectors) before, whose WASM target has no double-precision operations.
# With "bench", the benchmark's page too (OUT_DIR/bench, for make bench-web).
# The served files are made only when what they are made from has changed,
# in a folder beside them, and each put in place by a rename, and only if
# its bytes changed: a page loaded meanwhile gets whole files, never one
# cut short, and a build with nothing changed leaves the site as it was.
#   tools/build-web.sh OUT_DIR [bench]
set -e
cd "$(dirname "$0")/.."
out=${1:-build-web}
bench=$2
mkdir -p "$out/include" "$out/site"

# Debian's emcc runs its JavaScript helpers under the system's node, with
# the acorn parser from Debian's node modules.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

hwy=/usr/include/hwy
[ -f "$hwy/highway.h" ] || { echo "FAIL: Highway's headers are missing (libhwy-dev)" >&2; exit 1; }
# Highway's headers alone: the rest of /usr/include is this machine's C library.
ln -sfn "$hwy" "$out/include/hwy"
# The version is in highway.h up to 1.0, in base.h from 1.1 on.
major=$(cat "$hwy/highway.h" "$hwy/base.h" | sed -n 's/^#define HWY_MAJOR \([0-9]*\).*/\1/p' | head -n 1)
minor=$(cat "$hwy/highway.h" "$hwy/base.h" | sed -n 's/^#define HWY_MINOR \([0-9]*\).*/\1/p' | head -n 1)
[ -n "$major" ] && [ -n "$minor" ] || { echo "FAIL: no version in Highway's headers ($hwy)" >&2; exit 1; }
if [ "$major" -gt 1 ] || { [ "$major" -eq 1 ] && [ "$minor" -ge 1 ]; }; then
  target=-DHWY_COMPILE_ONLY_STATIC
else
  target=-DHWY_COMPILE_ONLY_EMU128
fi

# The project's own CMake lists under emscripten (cmake/web.cmake): the
# viewer's sources with src/web's, built again only where they changed.
cmake_log=$out/cmake.log
if ! emcmake cmake -S . -B "$out/cmake" -DCMAKE_BUILD_TYPE=Release \
     -DQUENDRIK_HWY_INCLUDE="$(cd "$out/include" && pwd)" -DQUENDRIK_HWY_TARGET="$target" \
     >"$cmake_log" 2>&1; then
  cat "$cmake_log"
  echo "FAIL: emcmake cmake (the browser's build)" >&2
  exit 1
fi
targets=quendrik-site
[ "$bench" = bench ] && targets="$targets quendrik-web-bench-page"
# shellcheck disable=SC2086
for t in $targets; do
  cmake --build "$out/cmake" -j "${JOBS:-$(nproc)}" --target "$t"
done

# The files made in the folder NEW put in place in DIR, each by a rename
# (within one file system: NEW is DIR's sibling) and only where its bytes
# differ; the program's own files before the page that loads them.
publish() {
  new=$1 dir=$2
  mkdir -p "$dir"
  for f in $(cd "$new" && ls | sort -r); do
    if cmp -s "$new/$f" "$dir/$f"; then
      rm "$new/$f"
    else
      mv -f "$new/$f" "$dir/$f"
    fi
  done
  rmdir "$new"
  touch "$dir.built"
}

if [ "$bench" = bench ]; then
  rm -rf "$out/bench.new" && mkdir -p "$out/bench.new"
  for f in index.html index.js index.wasm index.worker.js; do
    if [ -f "$out/cmake/bench/$f" ]; then cp "$out/cmake/bench/$f" "$out/bench.new/"; fi
  done
  publish "$out/bench.new" "$out/bench"
  echo "The benchmark's page is in $out/bench"
fi

# The site: the page, its script and program (and their worker's script,
# with emscripten's that has one), and isolate.js.
rm -rf "$out/site.new" && mkdir -p "$out/site.new"
for f in index.html index.js index.wasm index.worker.js; do
  if [ -f "$out/cmake/site/$f" ]; then cp "$out/cmake/site/$f" "$out/site.new/"; fi
done
cp web/isolate.js "$out/site.new/isolate.js"
publish "$out/site.new" "$out/site"
echo "The site is in $out/site"
