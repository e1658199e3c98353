#!/bin/sh
# The render tests cross-built for arm64 and run under qemu-aarch64: every
# fast picture equals the plain scalar loop's, exactly, on NEON and on SVE
# at 128, 256, 512 and 2048 bits. Installs what is missing through Debian
# multiarch (as root, or through sudo), builds unit_tests and quendrik-bench
# in build-arm64 with cmake/aarch64-linux-gnu.cmake, and runs unit_tests
# once per emulated CPU.
#
#   QUENDRIK_ARM64_TARGETS=all   (default) every ARM target of Highway
#   QUENDRIK_ARM64_TARGETS=neon  the SVE targets compiled out, NEON alone run
set -e
cd "$(dirname "$0")/.."
BUILD=${BUILD_ARM64:-build-arm64}
JOBS=${JOBS:-$(nproc)}
TARGETS=${QUENDRIK_ARM64_TARGETS:-all}
case "$TARGETS" in
  all) disabled="" ;;
  neon) disabled="HWY_SVE|HWY_SVE2|HWY_SVE_256|HWY_SVE2_128" ;;
  *) echo "QUENDRIK_ARM64_TARGETS is all or neon, not '$TARGETS'" >&2; exit 2 ;;
esac

timings=""
phase() { phase_name=$1; phase_start=$(date +%s); echo "==== $1"; }
phase_done() {
  seconds=$(($(date +%s) - phase_start))
  timings="$timings
  $phase_name: $seconds s"
  echo "==== $phase_name: $seconds s"
}

# ---- Packages -----------------------------------------------------------
phase "packages"
packages="cmake make pkg-config g++-aarch64-linux-gnu
  libsdl1.2-compat-dev:arm64 libsdl-image1.2-dev:arm64 libhwy-dev:arm64 libgtest-dev:arm64"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# Debian 12's qemu-user has qemu-aarch64 (qemu-user-static, if already
# there, has qemu-aarch64-static, which serves as well).
if ! command -v qemu-aarch64 >/dev/null && ! command -v qemu-aarch64-static >/dev/null; then
  missing="$missing qemu-user"
fi
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the arm64 architecture to dpkg (dpkg --add-architecture arm64), so that"
    echo "apt installs arm64 development packages beside this machine's own."
    $sudo dpkg --add-architecture arm64
  fi
  echo "Installing:$missing"
  $sudo apt-get update -qq
  # The arm64 libraries must match the versions of this machine's own
  # (Multi-Arch: same), which apt may upgrade; it must never remove one.
  if $sudo apt-get -s install --no-install-recommends $missing | grep '^Remv'; then
    echo "FAIL: installing the arm64 packages would remove the packages above" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi
QEMU=$(command -v qemu-aarch64 || command -v qemu-aarch64-static)
phase_done

# ---- Cross build --------------------------------------------------------
phase "cross build ($TARGETS targets)"
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  "-DQUENDRIK_DISABLED_TARGETS=$disabled"
if ! cmake --build "$BUILD" -j "$JOBS" --target unit_tests quendrik-bench; then
  [ "$TARGETS" = all ] && echo "FAIL: the arm64 build failed; QUENDRIK_ARM64_TARGETS=neon builds without the SVE targets" >&2
  exit 1
fi
# The pictures depend on the compiler never fusing a multiply and an add,
# which ARM compilers do eagerly: every file is compiled with
# -ffp-contract=off, by the cross compiler.
commands=$(grep -c '"command":' "$BUILD/compile_commands.json")
checked=$(grep '"command":' "$BUILD/compile_commands.json" | grep 'aarch64-linux-gnu-g++' \
  | grep -c -- ' -ffp-contract=off ')
if [ "$commands" -eq 0 ] || [ "$checked" -ne "$commands" ]; then
  echo "FAIL: $checked of $commands compile commands use aarch64-linux-gnu-g++ with -ffp-contract=off" >&2
  exit 1
fi
echo "All $commands compile commands: aarch64-linux-gnu-g++ with -ffp-contract=off."
for program in "$BUILD/tests/unit_tests" "$BUILD/quendrik-bench"; do
  aarch64-linux-gnu-readelf -h "$program" | grep -q 'Machine:.*AArch64' \
    || { echo "FAIL: $program is not an AArch64 program" >&2; exit 1; }
done
phase_done

# ---- Runs under qemu-aarch64 ----------------------------------------------
# The programs load the arm64 libraries that multiarch installed here, the
# C library's loader (/lib/ld-linux-aarch64.so.1) included, so qemu needs no
# -L: with -L /usr/aarch64-linux-gnu the cross compiler's own loader would
# start them against the multiarch C library, a different build of it, and
# the first thread they start would hang.
# Each run names the targets it tests: every SIMD test is one test per
# target, named after it (".../NEON"), the best target first, and the first
# must be the one Highway 1.0.3 picks on that CPU.
summary=""
all_passed=0
all_failed=0
run() {
  name=$1 cpu=$2 best=$3
  phase "$name (-cpu $cpu)"
  log="$BUILD/unit_tests-$name.log"
  { SDL_VIDEODRIVER=dummy "$QEMU" -cpu "$cpu" \
      "$BUILD/tests/unit_tests" --gtest_filter="$FILTER" 2>&1; echo $? >"$log.status"; } | tee "$log"
  status=$(cat "$log.status")
  passed=$(grep -c '^\[       OK \]' "$log" || true)
  failures=$(grep -c '^\[  FAILED  \] [A-Za-z0-9_]*\.[A-Za-z0-9_]* (' "$log" || true)
  targets=$(sed -n 's|^\[ RUN      \] [A-Za-z0-9_]*OnTargetGroup/[A-Za-z0-9_.]*/\([A-Z0-9_]*\)$|\1|p' "$log" \
    | awk '!seen[$0]++' | tr '\n' ' ')
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ] || [ "$passed" -eq 0 ]; then
    result="FAIL (exit status $status)"
  elif [ "${targets%% *}" != "$best" ]; then
    result="FAIL (the first target is not $best)"
  else
    result="ok"
  fi
  # A run that failed with no failed test (a crash, a hang cut short, the
  # wrong target) counts as one failed test.
  [ "$result" = ok ] || [ "$failures" -ne 0 ] || failures=1
  all_passed=$((all_passed + passed))
  all_failed=$((all_failed + failures))
  summary="$summary
  $name: $passed passed, $failures failed; targets: $targets- $result"
  phase_done
}

# Every render test as it is, save one: the three 800x600 pictures at
# limits up to 2500, each against the plain loop, take three minutes on
# NEON alone under emulation (all the others together half a minute), and
# every code path they take runs in the smaller pictures of the other tests,
# on every target, at every row width around the vector widths and at every
# limit of the two stretches. The sanitizer build leaves them out likewise.
# QUENDRIK_ARM64_FILTER='*' runs them too.
FILTER=${QUENDRIK_ARM64_FILTER:--WholePictures.FullSizeStartViewAndBoundaryAtHighLimits}

# The targets Highway 1.0.3 picks first: on NEON alone, NEON; on SVE2 with
# 128-bit vectors SVE2_128, with 256-bit ones SVE_256, with longer ones SVE2.
# The runs test the others the CPU offers too (SVE and NEON at the least).
run neon "max,sve=off" NEON
if [ "$TARGETS" = all ]; then
  run sve128 "max,sve-default-vector-length=16" SVE2_128
  run sve256 "max,sve-default-vector-length=32" SVE_256
  run sve512 "max,sve-default-vector-length=64" SVE2
  run sve2048 "max,sve-default-vector-length=256" SVE2
fi

echo "==== arm64 under $QEMU"
echo "runs:$summary"
echo "times:$timings"
echo "arm64: $all_passed passed, $all_failed failed"
[ "$all_failed" -eq 0 ]
