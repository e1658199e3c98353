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
#   tools/build-web.sh OUT_DIR [bench]
set -e
cd "$(dirname "$0")/.."
out=${1:-build-web}
bench=$2
mkdir -p "$out/objects" "$out/include" "$out/site"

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

# Exact doubles as on the desktop: no contraction into fused multiply-add.
flags="-std=c++20 -O3 -Wall -Wextra -ffp-contract=off -msimd128 -pthread $target
  -Isrc -I$out/include -sUSE_SDL=1"
sources="src/files.cpp src/view/view.cpp src/view/record.cpp
  src/render/colour.cpp src/render/kernel.cpp src/render/grey.cpp src/render/render.cpp
  src/render/pool.cpp src/render/surface.cpp
  src/app/main.cpp src/app/app.cpp src/app/pictures.cpp src/app/snapshot.cpp
  src/web/bmp.cpp src/web/display.cpp src/web/idle.cpp src/web/saving.cpp
  src/web/signals.cpp src/web/threads.cpp"

# Each object again when its source or any header is newer.
newest_header=$(find src bench -name '*.h' -newer "$out/objects/.stamp" 2>/dev/null | head -n 1)
compiled=""
compile() {
  objects=""
  for s in "$@"; do
    o="$out/objects/$(echo "$s" | tr / _).o"
    objects="$objects $o"
    case " $compiled " in *" $o "*) continue ;; esac
    compiled="$compiled $o"
    if [ ! -f "$o" ] || [ "$s" -nt "$o" ] || [ -n "$newest_header" ] || [ "$0" -nt "$o" ]; then
      echo "em++ $s"
      # shellcheck disable=SC2086
      em++ $flags -c "$s" -o "$o"
    fi
  done
}

if [ "$bench" = bench ]; then
  # The benchmark: the renderers alone, on the page's workers, timed on
  # the page's thread, which sleeps while they draw (Asyncify); emscripten's
  # own page around it, its lines on the console.
  # shellcheck disable=SC2086
  compile src/render/colour.cpp src/render/kernel.cpp src/render/grey.cpp \
    src/render/render.cpp src/render/pool.cpp src/web/threads.cpp bench/web_bench.cpp
  mkdir -p "$out/bench"
  # shellcheck disable=SC2086
  em++ $flags $objects -o "$out/bench/index.html" -sASYNCIFY \
    -sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency -sINITIAL_MEMORY=128MB -sMINIFY_HTML=0
  echo "The benchmark's page is in $out/bench"
fi

# shellcheck disable=SC2086
compile $sources
touch "$out/objects/.stamp"

# The site: the shell page around the program, which runs its display loop
# on the page's thread and sleeps there between events (Asyncify), draws on
# one worker per core, saves into a folder the browser keeps (IDBFS), and
# reads the palette with stb_image. The memory is fixed: pictures of one
# size, made once.
# shellcheck disable=SC2086
em++ $flags $objects -o "$out/site/index.html" \
  --shell-file web/shell.html --pre-js web/pre.js \
  -sASYNCIFY -sSTB_IMAGE=1 -lidbfs.js \
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_stbi_load,_stbi_load_from_memory,_stbi_image_free \
  -sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency -sINITIAL_MEMORY=128MB \
  -sEXPORTED_RUNTIME_METHODS=FS -sMINIFY_HTML=0 \
  --embed-file "Color Maps/A Distant Fire.png@/site/Color Maps/A Distant Fire.png"
cp web/isolate.js "$out/site/isolate.js"
echo "The site is in $out/site"
