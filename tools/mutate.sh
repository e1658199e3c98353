#!/bin/sh
# The mutation check, for maintainers (not part of make test): makes one
# small fault at a time in a copy of the tree, builds the tests there, and
# runs them until one fails. Every fault must be caught, each within
# CATCH_SECONDS of test time; the table says which selection of tests
# caught it, which test, and when. A fault whose edit matches nothing, or
# that does not compile, is an error of this script, not a fault caught.
#
# The faults come in three groups, one table each (below):
#
#   kernel  the escape-time kernel (src/render/*-inl.h);
#   around  the code around it that the sanitizer build runs too: the rows,
#           spans and colourings (src/render/render.cpp, colour.cpp,
#           grey.cpp), the pixel grid (src/render/grid.h), the view record
#           (src/view/record.cpp), and the viewer's mouse (src/app);
#   poster  quendrik-render's own code (src/driver, src/poster, src/movie)
#           and the putting in place of finished files (src/files.cpp):
#           the options' edges and the rules between them, the texts a
#           poster carries, the plan of bands, pieces and spans, the
#           averaging of samples, --like, the join's checks and the rename
#           that replaces nothing; a movie's path, frames' names, formats,
#           resume, join and encoder.
#
# The selections, each the one before and more:
#
#   fast        the render tests, as the arm64 check and the sanitizer
#               build select them (ctest -L render -LE slow);
#   in_process  all the tests the sanitizer build runs (ctest -L
#               'in_process|render' -LE slow): the fast ones and the
#               in-process tests of the viewer (command_tests and the
#               like) and of quendrik-render's stages (poster_unit_tests);
#   whole       the whole suite, everything built.
#
# Each fault is first tried on the fast selection (the unit tests built);
# only a fault that passes it is tried on the rest of the in-process
# selection (ctest -L in_process -LE slow, its programs built), and only
# one that passes that too on the rest of the suite (everything built).
# A test that caught a fault past the fast selection is run again once
# the fault is undone, to show that it fails for the fault alone. Each
# fault names the selection that must catch it: "fast" for every fault in
# code the fast render tests run; "in_process" for the viewer's own code
# and for quendrik-render's pure rules (the plan, the averaging, the
# options and the texts), which the sanitizer build must see broken too;
# "whole" for what only the real binary shows (files read and written,
# the join of real bands, the putting in place). A fault caught only by a
# wider selection than it names is a gap, as one that nothing catches.
#
#   tools/mutate.sh [COPY_DIR]
#
# COPY_DIR (default /tmp/quendrik-mutants) holds the copy and its build; it
# is kept between runs, so that a second run rebuilds only what a fault
# touches. The working tree is never written. IN_PROCESS_SECONDS (default
# 600) and WHOLE_SECONDS (default 3600) bound a run of the rest of the
# in-process selection and of the rest of the suite as CATCH_SECONDS
# (default 120) does the fast selection. JOBS (default 2) is the build's
# -j; GROUPS (default "kernel around poster") the groups to run; MUTANTS
# (say "3 9 21") only the faults of those numbers, counted over all three
# tables. Bash keeps GROUPS for its own list of the user's groups and
# passes no GROUPS= on to a command: from bash, say
# env GROUPS=poster tools/mutate.sh.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/quendrik-mutants}
jobs=${JOBS:-2}
catch_seconds=${CATCH_SECONDS:-120}
in_process_seconds=${IN_PROCESS_SECONDS:-600}
whole_seconds=${WHOLE_SECONDS:-3600}
groups=${GROUPS:-kernel around poster}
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
touch "$tree"/src/render/*-inl.h "$tree"/src/render/*.cpp "$tree"/src/render/grid.h \
  "$tree"/src/view/record.cpp "$tree"/src/app/app.cpp "$tree"/src/poster/*.cpp \
  "$tree"/src/driver/*.cpp "$tree"/src/movie/*.cpp "$tree"/src/movie/*.h "$tree"/src/files.cpp

echo "Copy in $tree; building the unit tests there (-j$jobs)."
cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >"$logs/configure.log" 2>&1 ||
  { cat "$logs/configure.log"; exit 2; }

# build_tests LOG [fast|in_process|whole]: the programs of that selection
# (by default the fast one's, the unit tests).
build_tests() {
  case ${2:-fast} in
    whole) cmake --build "$build" -j "$jobs" >"$1" 2>&1 ;;
    in_process) cmake --build "$build" -j "$jobs" --target in_process_tests >"$1" 2>&1 ;;
    *) cmake --build "$build" -j "$jobs" --target unit_tests >"$1" 2>&1 ;;
  esac
}

# The order of the selections, narrowest first.
rank() {
  case $1 in
    fast) echo 1 ;;
    in_process) echo 2 ;;
    whole) echo 3 ;;
    *) echo 4 ;;
  esac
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
built_more=no
table=$work/table.txt
printf '%-3s %-20s %-58s %-10s %-19s %7s  %s\n' "#" "file" "fault" "needs" "result" "seconds" \
  "first test that failed" >"$table"

# mutant GROUP FILE NEEDS DESCRIPTION SED-EXPRESSION: one fault in FILE
# (from the tree's top), which the selection NEEDS (fast, in_process or
# whole) must catch.
mutant() {
  count=$((count + 1))
  case " $groups " in *" $1 "*) ;; *) return 0 ;; esac
  case " ${MUTANTS:-$count} " in *" $count "*) ;; *) return 0 ;; esac
  case $3 in
    fast|in_process|whole) ;;
    *) echo "mutate: fault $count names no selection ($3)" >&2; exit 2 ;;
  esac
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
    # Missed by the fast selection: the rest of the in-process tests.
    by=in_process
    built_more=yes
    build_tests "$logs/build-$count-in-process.log" in_process ||
      { cp "$saved" "$file"; tail -n 30 "$logs/build-$count-in-process.log" >&2;
        echo "mutate: fault $count ($4) does not compile" >&2; exit 2; }
    if run_tests "$logs/test-$count-in-process.log" "$in_process_seconds" -L in_process -LE slow; then
      # Missed by those too: the rest of the suite, everything built.
      by=whole
      build_tests "$logs/build-$count-all.log" whole ||
        { cp "$saved" "$file"; tail -n 30 "$logs/build-$count-all.log" >&2;
          echo "mutate: fault $count ($4) does not compile" >&2; exit 2; }
      if run_tests "$logs/test-$count-all.log" "$whole_seconds" -LE 'render|in_process'; then
        by=none
      fi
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
  elif [ "$(rank "$by")" -gt "$(rank "$3")" ]; then
    result="ONLY $by"
    uncaught=$((uncaught + 1))
  else
    result="caught $by"
  fi
  if [ "$by" != fast ] && [ "$by" != none ] && [ "$status" -ne 124 ]; then
    # The test that caught it must pass once the fault is undone.
    build_tests "$logs/build-$count-undone.log" "$by" ||
      { tail -n 30 "$logs/build-$count-undone.log" >&2; exit 2; }
    if ! run_tests "$logs/test-$count-undone.log" "$whole_seconds" -R "^$catcher\$"; then
      echo "mutate: $catcher fails without fault $count too; see $logs/test-$count-undone.log" >&2
      exit 2
    fi
  fi
  line=$(printf '%-3s %-20s %-58s %-10s %-19s %7s  %s' "$count" "${2#src/}" "$4" "$3" "$result" \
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
mutant around src/render/grid.h fast "grid: a column left of the window taken unsigned" \
  's/inline double columnX(const PixelGrid& g, int64_t j)/inline double columnX(const PixelGrid\& g, uint32_t j)/'
mutant around src/render/grid.h fast "grid: a row above the window taken unsigned" \
  's/inline double rowY(const PixelGrid& g, int64_t i)/inline double rowY(const PixelGrid\& g, uint32_t i)/'
mutant around src/render/grid.h fast "grid: the step over the width, not the width less one" \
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
mutant around src/app/app.cpp in_process "mouse: a release left of the window read unsigned" \
  's/return static_cast<int16_t>(b.x);/return static_cast<uint16_t>(b.x);/'
mutant around src/app/app.cpp in_process "mouse: a drag's height in whole numbers" \
  's/double(WINDOW_HEIGHT) \/ double(WINDOW_WIDTH)/(WINDOW_HEIGHT \/ WINDOW_WIDTH)/'

# ---- quendrik-render's own code: its options, texts, plan and averaging
# (pure rules, in process), and --like, the join and the putting in place
# (the real binary).
mutant poster src/poster/texts.cpp in_process "--size: a height of 1 taken" \
  's/|| w < SIDE_MIN || h < SIDE_MIN) return false;/|| w < SIDE_MIN || h < SIDE_MIN - 1) return false;/'
mutant poster src/driver/options.cpp in_process "--band: as many bands as rows refused" \
  's/if (o.bands > o.height) {/if (o.bands >= o.height) {/'
mutant poster src/driver/options.cpp in_process "--band: band N of N refused" \
  's/|| r.o.band > r.o.bands) {/|| r.o.band >= r.o.bands) {/'
mutant poster src/poster/texts.cpp in_process "--samples: 16 refused" \
  's/if (value < 1 || value > SAMPLES_MAX) return false;/if (value < 1 || value >= SAMPLES_MAX) return false;/'
mutant poster src/driver/options.cpp in_process "--colours after --cubic keeps the cubic iteration" \
  's/  setPicture(r, row->iteration, row->colouring);/  setPicture(r, r.o.view.iteration, row->colouring);/'
mutant poster src/driver/options.cpp in_process "--force taken for a view option (--join refuses it)" \
  's/     nullptr, false, false, setForce},/     nullptr, true, false, setForce},/'
mutant poster src/driver/like.cpp whole "--like: the size text read as HxW" \
  's/!parseSize(size->c_str(), width, height)/!parseSize(size->c_str(), height, width)/'
mutant poster src/driver/like.cpp whole "--like: a poster's samples not taken" \
  '/^  o.samples = readSamples;$/d'
mutant poster src/poster/texts.cpp in_process "texts: the size written WxW" \
  's/"%ux%u", o.width, o.height);/"%ux%u", o.width, o.width);/'
mutant poster src/poster/texts.cpp in_process "texts: band 1 of N carries no place" \
  's/if (o.bands > 1) {/if (o.band > 1) {/'
mutant poster src/poster/plan.cpp in_process "bands: a band's end rounded up" \
  's/static_cast<uint32_t>(uint64_t(band) \* height \/ bands)}/static_cast<uint32_t>((uint64_t(band) * height + bands - 1) \/ bands)}/'
mutant poster src/poster/plan.cpp in_process "pieces: a piece begun at sample row K, not K*N" \
  's/return {uint64_t(firstRow) \* samples \* sampleWidth,/return {uint64_t(firstRow) * sampleWidth,/'
mutant poster src/poster/samples.cpp in_process "average: truncated, + N*N/2 dropped" \
  's/(sums\[c + k\] + block \/ 2) \/ block/sums[c + k] \/ block/'
mutant poster src/poster/samples.cpp in_process "average: a half rounded down" \
  's/(sums\[c + k\] + block \/ 2) \/ block/(sums[c + k] + (block - 1) \/ 2) \/ block/'
mutant poster src/poster/samples.cpp in_process "sums: a span begun mid-block counted from its start" \
  's/for (uint32_t k = 0, phase = column % n; k < run; ++k, sample += 4) {/for (uint32_t k = 0, phase = 0; k < run; ++k, sample += 4) {/'
mutant poster src/poster/samples.cpp in_process "spans: a piece's last span one sample short" \
  's/uint32_t count = spanLength(i, range.end, room.plan.spanSamples);/uint32_t count = spanLength(i, range.end - 1, room.plan.spanSamples);/'
mutant poster src/poster/samples.cpp in_process "sums: a piece's last row not cleared" \
  's/std::fill(room.sums.get(), room.sums.get() + size_t(rows) \* o.width \* 3, 0u);/std::fill(room.sums.get(), room.sums.get() + size_t(rows - 1) * o.width * 3, 0u);/'
mutant poster src/poster/render.cpp whole "render: a band drawn from the poster's first row" \
  's/Drawing drawing{o, sampleGrid(o), room, rows, rows.first,/Drawing drawing{o, sampleGrid(o), room, rows, 0,/'
mutant poster src/poster/render.cpp whole "render: a band's rows one fewer" \
  's/PngShape shape{o.width, rows.end - rows.first, true,/PngShape shape{o.width, rows.end - rows.first - 1, true,/'
mutant poster src/poster/join.cpp whole "join: a whole poster after bands taken" \
  's/if ((bands\[i\].place != 0) != (bands\[0\].place != 0)) {/if (bands[i].place == 0 \&\& bands[0].place != 0) {/'
mutant poster src/poster/join.cpp whole "join: a band of a poster of another N taken" \
  's/if (b.of != of || !(b.record == bands\[0\].record)) {/if (!(b.record == bands[0].record)) {/'
mutant poster src/poster/join.cpp whole "join: only the first band's place checked" \
  's/if (bands\[i\].place != i + 1) {/if (i == 0 \&\& bands[i].place != 1) {/'
mutant poster src/poster/join.cpp whole "join: a band of other rows than its place taken" \
  's/if (bands\[i\].width != width || bands\[i\].height != rows.end - rows.first) {/if (bands[i].width != width) {/'
mutant poster src/poster/join.cpp whole "join: whole posters stacked" \
  's/    if (bands\[i\].poster) {/    if (false \&\& bands[i].poster) {/'
mutant poster src/poster/output.cpp whole "frames: the end signals left blocked after a frame's rename" \
  '/^    syncFolderOf(file);$/{n;n;d;}'
mutant poster src/poster/output.cpp whole "frames: a frame another run put in place not kept" \
  's/if (came \&\& equivalent != nullptr \&\& equivalent->same(file, equivalent->context)) {/if (false) {/'

# ---- Movies: the path and the frames' names (pure, in process), and the
# driver, the formats and the encoder (the real binary and the module).
mutant poster src/movie/path.cpp in_process "path: a frame's limit rounded down" \
  's/  double rounded = std::nearbyint(l);/  double rounded = std::floor(l);/'
mutant poster src/movie/path.cpp in_process "path: a segment measured by its zoom alone" \
  's/  return zoom > SAME_EXTENT ? std::max(zoom, pan) : pan;/  return zoom > SAME_EXTENT ? zoom : pan;/'
mutant poster src/movie/path.cpp in_process "path: a segment measured by its x axis alone" \
  's/  double length = std::max(x, y);/  double length = x;/'
mutant poster src/movie/path.cpp in_process "path: the turn a frame early" \
  's/  const ViewRecord\& turn = t < 0.5 ? a : b;/  const ViewRecord\& turn = t <= 0.5 ? a : b;/'
mutant poster src/movie/frames.cpp in_process "frames: the zeros of %05d dropped" \
  's/    read.zeros = zeros;/    read.zeros = false;/'
mutant poster src/movie/frames.cpp in_process "frames: a frame's place written K/N" \
  's/  return std::to_string(k) + " of " + std::to_string(frames);/  return std::to_string(k) + "\/" + std::to_string(frames);/'
mutant poster src/movie/formats.h in_process "formats: an .mp4 of odd sides taken" \
  's/  if (format.sideStep == 2 \&\& (width % 2 != 0 || height % 2 != 0)) {/  if (false) {/'
mutant poster src/driver/options.cpp in_process "movie: a keyframe of no width taken" \
  's/    if (b.xMin == b.xMax || b.yMin == b.yMax) {/    if (b.yMin == b.yMax) {/'
mutant poster src/driver/movie.cpp whole "resume: a frame cut short kept" \
  's/      whole = whole \&\& readPngEnd(r);/      whole = true;/'
mutant poster src/driver/movie.cpp whole "resume: a damaged frame called another movie's" \
  's/    kind = whole ? FrameFile::ours : FrameFile::damaged;/    kind = whole ? FrameFile::ours : FrameFile::other;/'
mutant poster src/driver/movie.cpp whole "join: the first file out of place not named" \
  's/      if (places\[i\] == i + 1) continue;/      if (places[i] == i + 1 || i == 4) continue;/'
mutant poster src/movie/encode.cpp whole "encoder: FFV1 with a keyframe every 12 frames" \
  's/  if (s.format->everyFrameKey) c->gop_size = 1;/  if (s.format->everyFrameKey) c->gop_size = 12;/'
mutant poster src/movie/encode.cpp whole "encoder: yuv420p by BT.601's matrix, tagged BT.709" \
  's/  const int\* to = sws_getCoefficients(SWS_CS_ITU709);/  const int* to = sws_getCoefficients(SWS_CS_DEFAULT);/'
mutant poster src/movie/encode.cpp whole "encoder: yuv420p in full range, tagged limited" \
  's/  sws_setColorspaceDetails(convert, from, 1, to, 0, 0, 1 << 16, 1 << 16);/  sws_setColorspaceDetails(convert, from, 1, to, 1, 0, 1 << 16, 1 << 16);/'
mutant poster src/movie/encode.cpp whole "encoder: one FFV1 slice past 352x288" \
  's/  if (cut.rows == 1) return width >= 2 \&\& height >= 2 \&\& width <= 352 \&\& height <= 288;/  if (cut.rows == 1) return width >= 2 \&\& height >= 2;/'
mutant poster src/files.cpp whole "exFAT: the name reserved without O_EXCL" \
  's/int reserved = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);/int reserved = open(to, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);/'
mutant poster src/files.cpp whole "put in place by a plain rename, replacing" \
  's/case Replacing::nothing: return renameNoReplace(file.temporary, name) == 0;/case Replacing::nothing: return rename(file.temporary, name) == 0;/'
mutant poster src/files.cpp whole "temporary name: one byte longer than a name takes" \
  's/size_t room = NAME_MAX - 2 - size_t(pidLength)/size_t room = NAME_MAX - 1 - size_t(pidLength)/'

# The last fault's build leaves the tree as it was, for the next run.
echo
cat "$table"
echo
if [ "$built_more" = yes ]; then
  build_tests "$logs/build-restored.log" whole || true
fi
if [ "$uncaught" -ne 0 ]; then
  echo "$uncaught of the faults tried not caught in time by the selection they name."
  exit 1
fi
echo "Every fault tried caught in time by the selection it names or a narrower one."
