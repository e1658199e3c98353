#!/bin/sh
# The mutation check, for maintainers (not part of make test): makes one
# small fault at a time in a copy of the tree, builds the tests there, and
# runs them until one fails. Every fault must be caught, each within
# CATCH_SECONDS of test time; the table says which selection of tests
# caught it, which test, and when. A fault whose edit matches nothing, or
# that does not compile, is an error of this script, not a fault caught.
#
# The faults come in two groups, one table each (below):
#
#   kernel  the escape-time kernel (src/render/*-inl.h);
#   around  the code around it that the sanitizer build runs too: the rows,
#           spans and colourings (src/render/render.cpp, colour.cpp,
#           grey.cpp), the pixel grid (src/view/grid.h), the view record
#           (src/view/record.cpp), and the viewer's mouse (src/app).
#
# Each fault is first tried on the fast selection, the render tests as the
# arm64 check and the sanitizer build select them (ctest -L render -LE
# slow). Only a fault that passes it is tried on the whole suite (ctest,
# everything built), and the test that caught it there is run again once
# the fault is undone, to show that it fails for the fault alone. Each
# fault names the selection that must catch it: "fast" for every fault
# in code the fast render tests run, "whole" for the viewer's own code,
# which the in-process tests (command_tests and the like) run; a "fast"
# fault that only the whole suite catches is a gap, as one that nothing
# catches. quendrik-render's own code (src/poster) has no faults here yet.
#
#   tools/mutate.sh [COPY_DIR]
#
# COPY_DIR (default /tmp/quendrik-mutants) holds the copy and its build; it
# is kept between runs, so that a second run rebuilds only what a fault
# touches. The working tree is never written. WHOLE_SECONDS (default
# 3600) bounds a run of the whole suite as CATCH_SECONDS (default 120) does
# the fast selection. JOBS (default 2) is the build's -j; GROUPS (default "kernel around") the groups to run; MUTANTS
# (say "3 9 21") only the faults of those numbers, counted over both
# tables.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/quendrik-mutants}
jobs=${JOBS:-2}
catch_seconds=${CATCH_SECONDS:-120}
whole_seconds=${WHOLE_SECONDS:-3600}
groups=${GROUPS:-kernel around}
tree=$work/tree
build=$work/build
logs=$work/logs
case $work in
  "$root"|"$root"/*) echo "mutate: the copy must lie outside the tree ($root)" >&2; exit 2 ;;
esac

mkdir -p "$tree" "$logs"
# The tree as it stands, uncommitted changes included; every file a fault
# may touch is touched, so that a build left over from a fault is never
# taken for the tree's own.
(cd "$root" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$root" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$tree"
touch "$tree"/src/render/*-inl.h "$tree"/src/render/*.cpp "$tree"/src/view/grid.h \
  "$tree"/src/view/record.cpp "$tree"/src/app/app.cpp

echo "Copy in $tree; building the unit tests there (-j$jobs)."
cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >"$logs/configure.log" 2>&1 ||
  { cat "$logs/configure.log"; exit 2; }

# build_tests LOG [all]: the unit tests, or with "all" everything the whole
# suite runs.
build_tests() {
  if [ "${2:-}" = all ]; then
    cmake --build "$build" -j "$jobs" >"$1" 2>&1
  else
    cmake --build "$build" -j "$jobs" --target unit_tests >"$1" 2>&1
  fi
}

# run_tests LOG SECONDS [ARGS...]: ctest with ARGS, stopping at the first
# failure; sets `seconds` (the tests' time) and `failed` (the first test
# that failed, or empty). Returns ctest's status (124 when SECONDS ran
# out).
run_tests() {
  log=$1
  limit=$2
  shift 2
  start=$(date +%s.%N)
  status=0
  timeout "$limit" ctest --test-dir "$build" "$@" --stop-on-failure \
    --output-on-failure >"$log" 2>&1 || status=$?
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
  seconds=$(printf '%.1f' "$seconds")
  failed=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*.*/\1/p' "$log" | head -n 1)
  return $status
}

build_tests "$logs/build-baseline.log" || { tail -n 30 "$logs/build-baseline.log"; exit 2; }
if ! run_tests "$logs/test-baseline.log" "$catch_seconds" -L render -LE slow; then
  echo "The render tests fail without any fault (first: $failed); see $logs/test-baseline.log" >&2
  exit 2
fi
echo "Without a fault: every fast render test passes, in $seconds s."
echo

count=0
uncaught=0
built_all=no
table=$work/table.txt
printf '%-3s %-20s %-58s %-5s %-12s %7s  %s\n' "#" "file" "fault" "needs" "result" "seconds" \
  "first test that failed" >"$table"

# mutant GROUP FILE NEEDS DESCRIPTION SED-EXPRESSION: one fault in FILE
# (from the tree's top), which the selection NEEDS (fast or whole) must
# catch.
mutant() {
  count=$((count + 1))
  case " $groups " in *" $1 "*) ;; *) return 0 ;; esac
  case " ${MUTANTS:-$count} " in *" $count "*) ;; *) return 0 ;; esac
  file=$tree/$2
  saved=$work/saved
  cp "$file" "$saved"
  sed -i -e "$5" "$file"
  if cmp -s "$file" "$saved"; then
    cp "$saved" "$file"
    echo "mutate: fault $count ($4) matches nothing in $2" >&2
    exit 2
  fi
  diff "$saved" "$file" >"$logs/fault-$count.diff" || true
  if ! build_tests "$logs/build-$count.log"; then
    cp "$saved" "$file"
    tail -n 30 "$logs/build-$count.log" >&2
    echo "mutate: fault $count ($4) does not compile" >&2
    exit 2
  fi
  by=fast
  if run_tests "$logs/test-$count.log" "$catch_seconds" -L render -LE slow; then
    # Missed by the fast selection: the whole suite, everything built.
    by=whole
    build_tests "$logs/build-$count-all.log" all ||
      { cp "$saved" "$file"; tail -n 30 "$logs/build-$count-all.log" >&2; exit 2; }
    built_all=yes
    if run_tests "$logs/test-$count-all.log" "$whole_seconds"; then
      by=none
    fi
  fi
  caught_in=$seconds
  catcher=$failed
  cp "$saved" "$file"  # a new time stamp: the next build compiles it again
  if [ "$by" = none ]; then
    result="NOT CAUGHT"
    uncaught=$((uncaught + 1))
  elif [ "$status" -eq 124 ]; then
    result="TOO SLOW"
    catcher="(none in time)"
    uncaught=$((uncaught + 1))
  elif [ "$by" = whole ] && [ "$3" = fast ]; then
    result="WHOLE ONLY"
    uncaught=$((uncaught + 1))
  else
    result="caught $by"
  fi
  if [ "$by" = whole ] && [ "$status" -ne 124 ]; then
    # The test that caught it must pass once the fault is undone.
    build_tests "$logs/build-$count-undone.log" all ||
      { tail -n 30 "$logs/build-$count-undone.log" >&2; exit 2; }
    if ! run_tests "$logs/test-$count-undone.log" "$whole_seconds" -R "^$catcher\$"; then
      echo "mutate: $catcher fails without fault $count too; see $logs/test-$count-undone.log" >&2
      exit 2
    fi
  fi
  line=$(printf '%-3s %-20s %-58s %-5s %-12s %7s  %s' "$count" "${2#src/}" "$4" "$3" "$result" \
    "$caught_in" "$catcher")
  echo "$line" >>"$table"
  echo "$line"
}

# ---- The kernel: each a single change a maintainer might make by mistake.
mutant kernel src/render/kernel-inl.h fast "quadratic x: (zx2 - zy2) + cx as zx2 - (zy2 - cx)" \
  's/const V x = hn::Add(hn::Sub(zx2, zy2), cx);/const V x = hn::Sub(zx2, hn::Sub(zy2, cx));/'
mutant kernel src/render/kernel-inl.h fast "quadratic y: multiply and add fused" \
  's/zy = hn::Add(hn::Mul(zy, hn::Add(zx, zx)), cy);/zy = hn::MulAdd(zy, hn::Add(zx, zx), cy);/'
mutant kernel src/render/kernel-inl.h fast "cubic x: zy * (zx2 * 3) as (zy * zx2) * 3" \
  's/hn::Mul(zy, hn::Mul(zx2, three))/hn::Mul(hn::Mul(zy, zx2), three)/'
mutant kernel src/render/kernel-inl.h fast "cubic y: zy2 * (zx * 3) as (zy2 * zx) * 3" \
  's/hn::Mul(zy2, hn::Mul(zx, three))/hn::Mul(hn::Mul(zy2, zx), three)/'
mutant kernel src/render/kernel-inl.h fast "|z|^2: multiply and add fused" \
  's/return hn::Add(hn::Mul(zx, zx), hn::Mul(zy, zy));/return hn::MulAdd(zx, zx, hn::Mul(zy, zy));/'
mutant kernel src/render/lockstep-inl.h fast "lockstep: an end test of >= 4 for > 4" \
  's/const M escaped = hn::Gt(mag, four);/const M escaped = hn::Ge(mag, four);/'
mutant kernel src/render/lockstep-inl.h fast "lockstep: an escaped lane keeps its c" \
  '/cx = hn::IfThenElseZero(hn::Not(escaped), cx);/d'
mutant kernel src/render/lockstep-inl.h fast "lockstep: escapes counted one step late" \
  's/hn::IfThenElse(escaped, hn::Set(d, k), before)/hn::IfThenElse(escaped, hn::Set(d, k + 1), before)/'
mutant kernel src/render/lanes-inl.h fast "stepsClearOfLimits: limit - highest for limit - 1 - highest" \
  's/static_cast<double>(job.limit) - 1 - highest/static_cast<double>(job.limit) - highest/'
mutant kernel src/render/lanes-inl.h fast "checked steps: the limit one step late" \
  's/const V last = hn::Set(d, static_cast<double>(job.limit) - 1 - k);/const V last = hn::Set(d, static_cast<double>(job.limit) - k);/'
mutant kernel src/render/lanes-inl.h fast "checked steps: an end test of >= 4 for > 4" \
  's/const M escaped = hn::Gt(m, hn::Set(d, 4.0));/const M escaped = hn::Ge(m, hn::Set(d, 4.0));/'
mutant kernel src/render/lanes-inl.h fast "checked steps: a lane that ended not emptied" \
  '/^  zx = hn::IfThenElseZero(alive, zx);$/d'
mutant kernel src/render/lanes-inl.h fast "cycles: a lane just refilled taken for a cycle" \
  's/const M later = hn::Gt(n, hn::Load(d, L.savedN + base));/const M later = hn::Ge(n, hn::Load(d, L.savedN + base));/'
mutant kernel src/render/batches-inl.h fast "settleBatch: the limit one step early" \
  's/hn::Sub(hn::Set(d, static_cast<double>(job.limit)), n)/hn::Sub(hn::Set(d, static_cast<double>(job.limit) - 1), n)/'
mutant kernel src/render/batches-inl.h fast "settleBatch: a stretch's last value not tested" \
  's/for (int i = 0; i <= KERNEL.stretch; ++i) {/for (int i = 0; i < KERNEL.stretch; ++i) {/'
mutant kernel src/render/batches-inl.h fast "settleBatch: the batch's last value no stretch" \
  's/for (int j = KERNEL.batch \/ KERNEL.stretch; j >= 0; --j) {/for (int j = KERNEL.batch \/ KERNEL.stretch - 1; j >= 0; --j) {/'
mutant kernel src/render/batches-inl.h fast "settleBatch: a stretch's start tested for its end" \
  's/const size_t end = (size_t(j + 1) \* IN_FLIGHT + u) \* N;/const size_t end = (size_t(j) * IN_FLIGHT + u) * N;/'
mutant kernel src/render/batches-inl.h fast "runBatch: a cycle taken where the limit ended it" \
  's/hn::AndNot(pending, hn::And(active, cycled(d, L, u \* N, zx, zy, after)))/hn::And(active, cycled(d, L, u * N, zx, zy, after))/'
mutant kernel src/render/batches-inl.h fast "runLonger: a run counted one step short" \
  's/hn::Add(hn::Load(d, L.n + u \* N), steps), d, L.n + u \* N);/hn::Add(hn::Load(d, L.n + u * N), hn::Sub(steps, hn::Set(d, 1.0))), d, L.n + u * N);/'
# Masked where every lane runs unchecked (the next batch settles the lane);
# not where a lane beyond the |c|^2 bound makes checked steps follow.
mutant kernel src/render/batches-inl.h fast "runBatch: a limit on the batch's last value not met" \
  's/hn::And(active, hn::Ge(after, limit)));/hn::And(active, hn::Gt(after, limit)));/'

# ---- Around the kernel: rows and spans, colourings, the grid, the record,
# the mouse.
mutant around src/render/render.cpp fast "rows: a band's first pixel row times the height" \
  's/queue.first = uint64_t(firstRow) \* grid.width;/queue.first = uint64_t(firstRow) * grid.height;/'
mutant around src/render/render.cpp fast "rows: a band's end not moved with its first row" \
  's/queue.end = queue.first + uint64_t(rows) \* grid.width;/queue.end = uint64_t(rows) * grid.width;/'
mutant around src/render/render.cpp fast "spans: a span's end counted from pixel 0" \
  's/queue.end = first + count;/queue.end = count;/'
mutant around src/render/render.cpp fast "grey: each 256 levels put at the row's start" \
  's/out\[j + k\] = job.greyPixels\[levels\[k\]\];/out[k] = job.greyPixels[levels[k]];/'
mutant around src/render/render.cpp fast "grey: the first 256 pixels' levels for every 256" \
  's/smoothGreyLevels(counts + j, magnitudes + j, m, levels);/smoothGreyLevels(counts, magnitudes, m, levels);/'
mutant around src/render/render.cpp fast "spans: a last chunk shorter than the rest not coloured" \
  's/parallelFor((count + SPAN_CHUNK - 1) \/ SPAN_CHUNK, colourChunkTask/parallelFor(count \/ SPAN_CHUNK, colourChunkTask/'
mutant around src/render/render.cpp fast "spans: a last chunk's last pixel not coloured" \
  's/? job.spanPixels - at : SPAN_CHUNK;/? job.spanPixels - at - 1 : SPAN_CHUNK;/'
mutant around src/render/colour.cpp fast "smooth grey: log(log(sqrt m)) as log(log(m) / 2)" \
  's/log(log(sqrt(magnitude)))/log(log(magnitude) \/ 2)/'
mutant around src/render/colour.cpp fast "channels: NaN drawn white" \
  's/(255 \* fabs(s))) : 0;/(255 * fabs(s))) : 255;/'
mutant around src/render/colour.cpp fast "cubic: a divisor wrapped to 0 gives 1" \
  's/return divisor == 0 ? 0 :/return divisor == 0 ? 1 :/'
mutant around src/render/colour.cpp fast "colour table: 0 taken as negative" \
  's/double f = v >= 0 ? v : 1 - v;/double f = v > 0 ? v : 1 - v;/'
mutant around src/render/grey.cpp fast "grey levels: no margin about a whole level" \
  's/constexpr double LEVEL_MARGIN = 1e-6;/constexpr double LEVEL_MARGIN = 0;/'
mutant around src/render/grey.cpp fast "grey levels: a vector's last lane never redone" \
  's/((uint64_t(2) << (lanes - 1)) - 1)/((uint64_t(1) << (lanes - 1)) - 1)/'
mutant around src/render/grey.cpp fast "grey levels: the level rounded, not truncated" \
  's/hn::IfThenElseZero(sure, hn::Floor(t))/hn::IfThenElseZero(sure, hn::Round(t))/'
mutant around src/render/grey.cpp fast "grey levels: the tail written a vector wide" \
  's/greyLevels(d, tailCounts, tailMagnitudes, n - i, levels + i);/greyLevels(d, tailCounts, tailMagnitudes, N, levels + i);/'
mutant around src/view/grid.h fast "grid: a column left of the window taken unsigned" \
  's/inline double columnX(const PixelGrid& g, int64_t j)/inline double columnX(const PixelGrid\& g, uint32_t j)/'
mutant around src/view/grid.h fast "grid: a row above the window taken unsigned" \
  's/inline double rowY(const PixelGrid& g, int64_t i)/inline double rowY(const PixelGrid\& g, uint32_t i)/'
mutant around src/view/grid.h fast "grid: the step over the width, not the width less one" \
  's/double stepX = (xMax - xMin) \/ (width - 1);/double stepX = (xMax - xMin) \/ width;/'
mutant around src/view/record.cpp fast "record: the limit 4294967295 refused" \
  's/if (v < 1 || v > 0xFFFFFFFFull) return false;/if (v < 1 || v >= 0xFFFFFFFFull) return false;/'
mutant around src/view/record.cpp fast "record: cubic read back as quadratic" \
  's/r.iteration = Iteration::cubic;/r.iteration = Iteration::quadratic;/'
mutant around src/view/record.cpp fast "readable line: numbers read back as floats" \
  's/double back = strtod(n.text, nullptr);/double back = strtof(n.text, nullptr);/'
mutant around src/view/record.cpp fast "readable line: 16 digits at most" \
  's/for (int digits = 1; digits <= 17; ++digits) {/for (int digits = 1; digits <= 16; ++digits) {/'
mutant around src/view/record.cpp fast "record: the exact fields in 16 digits" \
  's/"%.17g,%.17g,%.17g,%.17g", r.bounds.xMin/"%.16g,%.16g,%.16g,%.16g", r.bounds.xMin/'
mutant around src/app/app.cpp whole "mouse: a release left of the window read unsigned" \
  's/return static_cast<int16_t>(b.x);/return static_cast<uint16_t>(b.x);/'
mutant around src/app/app.cpp whole "mouse: a drag's height in whole numbers" \
  's/double(WINDOW_HEIGHT) \/ double(WINDOW_WIDTH)/(WINDOW_HEIGHT \/ WINDOW_WIDTH)/'

# The last fault's build leaves the tree as it was, for the next run.
echo
cat "$table"
echo
if [ "$built_all" = yes ]; then
  build_tests "$logs/build-restored.log" all || true
fi
if [ "$uncaught" -ne 0 ]; then
  echo "$uncaught of the faults tried not caught within $catch_seconds s by the selection they name."
  exit 1
fi
echo "Every fault tried caught by the selection it names, each within $catch_seconds s."
