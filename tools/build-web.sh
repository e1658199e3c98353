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

# Whether the served files in DIR (made when its stamp DIR.built was) are
# older than any of the files given.
stale() {
  stamp=$1.built
  shift
  [ -f "$stamp" ] || return 0
  for f in "$@"; do
    [ "$f" -nt "$stamp" ] && return 0
  done
  return 1
}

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
  # The benchmark: the renderers alone, on the page's workers, timed on
  # the page's thread, which sleeps while they draw (Asyncify); emscripten's
  # own page around it, its lines on the console.
  # shellcheck disable=SC2086
  compile src/render/colour.cpp src/render/kernel.cpp src/render/grey.cpp \
    src/render/render.cpp src/render/pool.cpp src/web/threads.cpp bench/web_bench.cpp
  # shellcheck disable=SC2086
  if stale "$out/bench" $objects "$0"; then
    rm -rf "$out/bench.new" && mkdir -p "$out/bench.new"
    # shellcheck disable=SC2086
    em++ $flags $objects -o "$out/bench.new/index.html" -sASYNCIFY \
      -sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency -sINITIAL_MEMORY=128MB -sMINIFY_HTML=0
    publish "$out/bench.new" "$out/bench"
  fi
  echo "The benchmark's page is in $out/bench"
fi

# shellcheck disable=SC2086
compile $sources
touch "$out/objects/.stamp"

# The site: the shell page around the program, which runs its display loop
# on the page's thread and sleeps there between events (Asyncify), draws on
# one worker per core, saves into a folder in memory from which the page
# keeps each picture (pre.js), and reads the palette with stb_image. The memory is fixed: pictures of one
# size, made once.
palette="Color Maps/A Distant Fire.png"
# shellcheck disable=SC2086
if stale "$out/site" $objects web/shell.html web/pre.js web/isolate.js "$palette" "$0"; then
  rm -rf "$out/site.new" && mkdir -p "$out/site.new"
  # shellcheck disable=SC2086
  em++ $flags $objects -o "$out/site.new/index.html" \
    --shell-file web/shell.html --pre-js web/pre.js \
    -sASYNCIFY -sSTB_IMAGE=1 \
    -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_stbi_load,_stbi_load_from_memory,_stbi_image_free \
    -sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency -sINITIAL_MEMORY=128MB \
    -sEXPORTED_RUNTIME_METHODS=FS -sMINIFY_HTML=0 \
    --embed-file "$palette@/site/$palette"
  cp web/isolate.js "$out/site.new/isolate.js"
  publish "$out/site.new" "$out/site"
  echo "The site is in $out/site"
else
  echo "The site in $out/site is up to date"
fi
