#!/bin/sh
# The render tests cross-built for arm64 and run under qemu-aarch64: every
# fast picture equals the plain scalar loop's, exactly, on NEON and on SVE
# at 128, 256, 512 and 2048 bits; and the deep-zoom library's pictures
# equal the MPFR loop's. Installs what is missing through Debian
# multiarch (as root, or through sudo), builds unit_tests, deep_tests and quendrik-bench
# in build-arm64 with cmake/aarch64-linux-gnu.cmake, and runs the render
# tests through CTest (the toolchain file names the emulator) once per
# emulated CPU, which qemu takes from QEMU_CPU.
#
#   QUENDRIK_ARM64_TARGETS=all   (default) every ARM target of Highway
#   QUENDRIK_ARM64_TARGETS=neon  the SVE targets compiled out, NEON alone run
#   QUENDRIK_ARM64_SLOW=1        the tests labelled slow run too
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
sh tools/setup.sh arm64
phase_done

# ---- Cross build --------------------------------------------------------
phase "cross build ($TARGETS targets)"
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  "-DQUENDRIK_DISABLED_TARGETS=$disabled"
if ! cmake --build "$BUILD" -j "$JOBS" --target unit_tests deep_tests quendrik-bench; then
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
for program in "$BUILD/tests/unit_tests" "$BUILD/tests/deep_tests" "$BUILD/quendrik-bench"; do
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
# Every SIMD test is one test per target the CPU offers, named after it
# (".../NEON"), the best target first: the one Highway picks on that CPU.
# Which one that is depends on the Highway the tests were built with (1.0
# picks NEON where 1.2 picks NEON_BF16, say), so the first must be of the
# CPU's kind: a NEON target on a CPU without SVE, an SVE target on one with
# it. A run whose first target is no SIMD target at all (EMU128, SCALAR) or
# that lists none fails. CTest lists a cross build's tests as it
# runs them, and keeps the list until the program changes: the list is
# removed before each run, so that each CPU's run lists its own targets.
LABELS="-L render -LE slow"
[ "${QUENDRIK_ARM64_SLOW:-0}" = 1 ] && LABELS="-L render|slow"
summary=""
all_passed=0
all_failed=0
run() {
  name=$1 cpu=$2 kind=$3
  phase "$name (QEMU_CPU=$cpu)"
  log="$BUILD/ctest-$name.log"
  rm -f "$BUILD"/tests/unit_tests*_tests.cmake
  status=0
  QEMU_CPU=$cpu ctest --test-dir "$BUILD" $LABELS --no-tests=error -j "$JOBS" \
    --output-on-failure >"$log" 2>&1 || status=$?
  tail -n 5 "$log"
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log")
  failures=$(sed -n 's/.*, \([0-9]*\) tests failed out of [0-9]*$/\1/p' "$log")
  total=${total:-0} failures=${failures:-0}
  passed=$((total - failures))
  targets=$(QEMU_CPU=$cpu ctest --test-dir "$BUILD" -N $LABELS \
    | sed -n 's|.*OnTargetGroup/[A-Za-z0-9_.]*/\([A-Z0-9_]*\)$|\1|p' | awk '!seen[$0]++' | tr '\n' ' ')
  first=${targets%% *}
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ] || [ "$passed" -eq 0 ]; then
    result="FAIL (ctest exit status $status)"
  elif [ -z "$first" ]; then
    result="FAIL (no SIMD target tested)"
  elif ! expr "$first" : "$kind" >/dev/null; then
    result="FAIL (the first target, $first, is not of the CPU's kind, $kind)"
  else
    result="ok"
  fi
  # A run that failed with no failed test (a crash, the wrong target)
  # counts as one failed test.
  [ "$result" = ok ] || [ "$failures" -ne 0 ] || failures=1
  all_passed=$((all_passed + passed))
  all_failed=$((all_failed + failures))
  summary="$summary
  $name: $passed passed, $failures failed; targets: $targets- $result"
  phase_done
}

# The kind of target each CPU's first must be (Highway 1.0 picks NEON, then
# SVE2_128, SVE_256, SVE2 and SVE2; 1.2 picks NEON_BF16 on the first). The
# runs test the others the CPU offers too (SVE and NEON at the least).
run neon "max,sve=off" 'NEON'
if [ "$TARGETS" = all ]; then
  run sve128 "max,sve-default-vector-length=16" 'SVE'
  run sve256 "max,sve-default-vector-length=32" 'SVE'
  run sve512 "max,sve-default-vector-length=64" 'SVE'
  run sve2048 "max,sve-default-vector-length=256" 'SVE'
fi

# The deep-zoom library has no SIMD of its own: its pictures against the
# MPFR loop, once, on the CPU with every feature (its doubles, fused or
# not, are the compiler's, which -ffp-contract=off above keeps apart).
phase "deep zoom (QEMU_CPU=max)"
log="$BUILD/deep-tests.log"
qemu=$(command -v qemu-aarch64 || command -v qemu-aarch64-static)
status=0
QEMU_CPU=max "$qemu" "$BUILD/tests/deep_tests" >"$log" 2>&1 || status=$?
tail -n 3 "$log"
passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log")
failures=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p' "$log")
passed=${passed:-0} failures=${failures:-0}
if [ "$status" -ne 0 ] || [ "$passed" -eq 0 ]; then
  [ "$failures" -ne 0 ] || failures=1
  result="FAIL (exit status $status; $log)"
else
  result="ok"
fi
all_passed=$((all_passed + passed))
all_failed=$((all_failed + failures))
summary="$summary
  deep: $passed passed, $failures failed - $result"
phase_done

echo "==== arm64 under qemu-aarch64"
echo "runs:$summary"
echo "times:$timings"
echo "arm64: $all_passed passed, $all_failed failed"
[ "$all_failed" -eq 0 ]
