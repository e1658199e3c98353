#!/bin/sh
# The kernel's mutation check, for maintainers (not part of make test): makes
# one small fault at a time in a copy of the tree's escape-time kernel
# (src/render/*-inl.h), builds the unit tests there, and runs the render
# tests as the arm64 check and the sanitizer build select them
# (ctest -L render -LE slow). Every fault must be caught, each within
# CATCH_SECONDS of test time; the table says which test caught it and when.
# A fault whose edit matches nothing, or that does not compile, is an error
# of this script, not a fault caught.
#
#   tools/mutate-kernel.sh [COPY_DIR]
#
# COPY_DIR (default /tmp/quendrik-mutants) holds the copy and its build; it
# is kept between runs, so that a second run rebuilds only the kernel. The
# working tree is never written. JOBS (default 2) is the build's -j;
# MUTANTS (say "3 9 10") runs only the faults of those numbers.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/quendrik-mutants}
jobs=${JOBS:-2}
catch_seconds=${CATCH_SECONDS:-120}
tree=$work/tree
build=$work/build
logs=$work/logs
case $work in
  "$root"|"$root"/*) echo "mutate-kernel: the copy must lie outside the tree ($root)" >&2; exit 2 ;;
esac

mkdir -p "$tree" "$logs"
# The tree as it stands, uncommitted changes included; the kernel's files
# touched so that a build left over from a fault is never taken for the
# tree's own.
(cd "$root" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$root" && tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$tree"
touch "$tree"/src/render/*-inl.h "$tree"/src/render/kernel.cpp

echo "Copy in $tree; building the unit tests there (-j$jobs)."
cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >"$logs/configure.log" 2>&1 ||
  { cat "$logs/configure.log"; exit 2; }

build_tests() {
  cmake --build "$build" -j "$jobs" --target unit_tests >"$1" 2>&1
}

# Runs the fast render tests, stopping at the first failure; sets `seconds`
# (the tests' time) and `failed` (the first test that failed, or empty).
# Returns ctest's status (124 when CATCH_SECONDS ran out).
run_tests() {
  start=$(date +%s.%N)
  status=0
  timeout "$catch_seconds" ctest --test-dir "$build" -L render -LE slow --stop-on-failure \
    --output-on-failure >"$1" 2>&1 || status=$?
  seconds=$(echo "$(date +%s.%N) - $start" | bc)
  seconds=$(printf '%.1f' "$seconds")
  failed=$(sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*.*/\1/p' "$1" | head -n 1)
  return $status
}

build_tests "$logs/build-baseline.log" || { tail -n 30 "$logs/build-baseline.log"; exit 2; }
if ! run_tests "$logs/test-baseline.log"; then
  echo "The render tests fail without any fault (first: $failed); see $logs/test-baseline.log" >&2
  exit 2
fi
echo "Without a fault: every fast render test passes, in $seconds s."
echo

count=0
uncaught=0
table=$work/table.txt
printf '%-3s %-14s %-60s %-10s %7s  %s\n' "#" "piece" "fault" "result" "seconds" \
  "first test that failed" >"$table"

# mutant PIECE DESCRIPTION SED-EXPRESSION: one fault in src/render/PIECE.
mutant() {
  count=$((count + 1))
  case " ${MUTANTS:-$count} " in *" $count "*) ;; *) return 0 ;; esac
  file=$tree/src/render/$1
  saved=$work/saved
  cp "$file" "$saved"
  sed -i -e "$3" "$file"
  if cmp -s "$file" "$saved"; then
    cp "$saved" "$file"
    echo "mutate-kernel: fault $count ($2) matches nothing in $1" >&2
    exit 2
  fi
  diff "$saved" "$file" >"$logs/fault-$count.diff" || true
  if ! build_tests "$logs/build-$count.log"; then
    cp "$saved" "$file"
    tail -n 30 "$logs/build-$count.log" >&2
    echo "mutate-kernel: fault $count ($2) does not compile" >&2
    exit 2
  fi
  if run_tests "$logs/test-$count.log"; then
    result="NOT CAUGHT"
    uncaught=$((uncaught + 1))
  elif [ "$status" -eq 124 ]; then
    result="TOO SLOW"
    failed="(none within $catch_seconds s)"
    uncaught=$((uncaught + 1))
  else
    result=caught
  fi
  cp "$saved" "$file"  # a new time stamp: the next build compiles it again
  line=$(printf '%-3s %-14s %-60s %-10s %7s  %s' "$count" "$1" "$2" "$result" "$seconds" "$failed")
  echo "$line" >>"$table"
  echo "$line"
}

# The faults: each a single change a maintainer might make by mistake.
mutant kernel-inl.h "quadratic x: (zx2 - zy2) + cx as zx2 - (zy2 - cx)" \
  's/const V x = hn::Add(hn::Sub(zx2, zy2), cx);/const V x = hn::Sub(zx2, hn::Sub(zy2, cx));/'
mutant kernel-inl.h "quadratic y: multiply and add fused" \
  's/zy = hn::Add(hn::Mul(zy, hn::Add(zx, zx)), cy);/zy = hn::MulAdd(zy, hn::Add(zx, zx), cy);/'
mutant kernel-inl.h "cubic x: zy * (zx2 * 3) as (zy * zx2) * 3" \
  's/hn::Mul(zy, hn::Mul(zx2, three))/hn::Mul(hn::Mul(zy, zx2), three)/'
mutant kernel-inl.h "cubic y: zy2 * (zx * 3) as (zy2 * zx) * 3" \
  's/hn::Mul(zy2, hn::Mul(zx, three))/hn::Mul(hn::Mul(zy2, zx), three)/'
mutant kernel-inl.h "|z|^2: multiply and add fused" \
  's/return hn::Add(hn::Mul(zx, zx), hn::Mul(zy, zy));/return hn::MulAdd(zx, zx, hn::Mul(zy, zy));/'
mutant lockstep-inl.h "lockstep: an end test of >= 4 for > 4" \
  's/const M escaped = hn::Gt(mag, four);/const M escaped = hn::Ge(mag, four);/'
mutant lockstep-inl.h "lockstep: an escaped lane keeps its c" \
  '/cx = hn::IfThenElseZero(hn::Not(escaped), cx);/d'
mutant lockstep-inl.h "lockstep: escapes counted one step late" \
  's/hn::IfThenElse(escaped, hn::Set(d, k), before)/hn::IfThenElse(escaped, hn::Set(d, k + 1), before)/'
mutant lanes-inl.h "stepsClearOfLimits: limit - highest for limit - 1 - highest" \
  's/static_cast<double>(job.limit) - 1 - highest/static_cast<double>(job.limit) - highest/'
mutant lanes-inl.h "checked steps: the limit one step late" \
  's/const V last = hn::Set(d, static_cast<double>(job.limit) - 1 - k);/const V last = hn::Set(d, static_cast<double>(job.limit) - k);/'
mutant lanes-inl.h "checked steps: an end test of >= 4 for > 4" \
  's/const M escaped = hn::Gt(m, hn::Set(d, 4.0));/const M escaped = hn::Ge(m, hn::Set(d, 4.0));/'
mutant lanes-inl.h "checked steps: a lane that ended not emptied" \
  '/^  zx = hn::IfThenElseZero(alive, zx);$/d'
mutant lanes-inl.h "cycles: a lane just refilled taken for a cycle" \
  's/const M later = hn::Gt(n, hn::Load(d, L.savedN + base));/const M later = hn::Ge(n, hn::Load(d, L.savedN + base));/'
mutant batches-inl.h "settleBatch: the limit one step early" \
  's/hn::Sub(hn::Set(d, static_cast<double>(job.limit)), n)/hn::Sub(hn::Set(d, static_cast<double>(job.limit) - 1), n)/'
mutant batches-inl.h "settleBatch: a stretch's last value not tested" \
  's/for (int i = 0; i <= KERNEL.stretch; ++i) {/for (int i = 0; i < KERNEL.stretch; ++i) {/'
mutant batches-inl.h "settleBatch: the batch's last value no stretch" \
  's/for (int j = KERNEL.batch \/ KERNEL.stretch; j >= 0; --j) {/for (int j = KERNEL.batch \/ KERNEL.stretch - 1; j >= 0; --j) {/'
mutant batches-inl.h "settleBatch: a stretch's start tested for its end" \
  's/const size_t end = (size_t(j + 1) \* IN_FLIGHT + u) \* N;/const size_t end = (size_t(j) * IN_FLIGHT + u) * N;/'
mutant batches-inl.h "runBatch: a cycle taken where the limit ended it" \
  's/hn::AndNot(pending, hn::And(active, cycled(d, L, u \* N, zx, zy, after)))/hn::And(active, cycled(d, L, u * N, zx, zy, after))/'
mutant batches-inl.h "runLonger: a run counted one step short" \
  's/hn::Add(hn::Load(d, L.n + u \* N), steps), d, L.n + u \* N);/hn::Add(hn::Load(d, L.n + u * N), hn::Sub(steps, hn::Set(d, 1.0))), d, L.n + u * N);/'

# The last fault's build leaves the kernel as it was, for the next run.
echo
cat "$table"
echo
if [ "$uncaught" -ne 0 ]; then
  echo "$uncaught of the faults tried not caught not caught within $catch_seconds s by the fast render tests."
  exit 1
fi
echo "Every fault tried caught by the fast render tests, each within $catch_seconds s."
