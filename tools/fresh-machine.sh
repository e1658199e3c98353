#!/bin/sh
# What the README promises a new user, tried on a pristine Debian root (12,
# bookworm, or 13, trixie: DEBIAN=12 or 13, 12 by default). Debian's own
# tools do what they are made for; this script does the rest:
#   - mmdebstrap makes the pristine root, a tarball (minbase with git and
#     make), kept and reused;
#   - here, in that root as root, from three clones of this repository's
#     committed HEAD, as a new user would: `make run` without a display
#     ("Couldn't set video mode! Quitting..." and status 2); `make test`,
#     then `make test-arm64`; the viewer `make run` built, under the suite's
#     end-to-end tests as an ordinary user (built on their own without
#     `make test`); `make web`, the browser's tests on its site and
#     `make bench-web` (whose pictures must equal the native ones); and
#     `make deb` (its lintian report summed up);
#   - piuparts installs, removes, reinstalls and purges that package on the
#     same tarball, and fails on anything the purge leaves;
#   - autopkgtest runs debian/tests on it (the suite's tests of the
#     installed programs, as an ordinary user, and the manual pages), in a
#     testbed unpacked from the tarball (autopkgtest-virt-unshare).
# Every command runs bounded in time; what runs in the root runs in mount
# and process namespaces of its own (unshare), so nothing is left mounted
# or running. Prints PASS or FAIL for each step, and ends with status 1 if
# any failed. Run by `make check-fresh`; needs root and the Debian package
# registry; not part of `make test` or CI.
#
# Settings (environment):
#   DEBIAN=12|13     the release to try (default 12)
#   SKIP_TEST=1      leaves out the long `make test` step
#   SKIP_ARM64=1     leaves out the `make test-arm64` step
#   SKIP_RUN=1       leaves out `make run` and the tests of what it built
#   SKIP_WEB=1       leaves out make web, its tests and make bench-web
#   SKIP_DEB=1       leaves out the package: make deb, piuparts, autopkgtest
#   NODE_EXTRA_CA_CERTS=FILE  certificates npm is to trust beside Debian's
#                    (a site's own proxy), copied into the root for it
#   KEEP_ROOT=1      keeps the root folder at the end
#   FRESH_CACHE=PATH the root's tarball, made by mmdebstrap when missing and
#                    reused (default /var/tmp/quendrik-fresh-SUITE.tar.gz;
#                    "none" = a new one, removed at the end)
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@"
# bash reads a script as it runs it: a checkout changed during the hour this
# takes would change the script under it. It runs from a copy of its own.
if [ -z "${QUENDRIK_FRESH_COPY:-}" ]; then
  copy=$(mktemp /tmp/quendrik-fresh-machine.XXXXXX) && cp "$0" "$copy" || exit 1
  QUENDRIK_FRESH_COPY=$copy QUENDRIK_FRESH_REPO=$(cd "$(dirname "$0")/.." && pwd) exec bash "$copy" "$@"
fi

set -u
umask 022

DEBIAN=${DEBIAN:-12}
case "$DEBIAN" in
  12) SUITE=bookworm ;;
  13) SUITE=trixie ;;
  *) echo "FAIL fresh-machine check: DEBIAN is 12 or 13, not '$DEBIAN'" >&2; exit 2 ;;
esac
FRESH_CACHE=${FRESH_CACHE:-/var/tmp/quendrik-fresh-$SUITE.tar.gz}
CLEAN_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
CLONE_RUN=/home/user/quendrik        # paths inside the root
CLONE_TEST=/home/user/quendrik-test
CLONE_DEB=/home/user/quendrik-deb
CLONE_WEB=/home/user/quendrik-web
TEST_USER=explorer                   # the ordinary user who runs the suite's tests
SETUP_LIMIT=2700     # s, first make run (apt-get install, configure, build)
TEST_LIMIT=3600      # s, make test; make deb; autopkgtest
TOOL_LIMIT=1800      # s, mmdebstrap; piuparts

say() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*"; }

results=()
failed=0
pass() { results+=("PASS $*"); say "PASS $*"; }
fail() { results+=("FAIL $*"); say "FAIL $*"; failed=1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "FAIL fresh-machine check: needs root (mmdebstrap, chroot, piuparts)" >&2
  exit 1
fi

repo=$QUENDRIK_FRESH_REPO
rm -f "$QUENDRIK_FRESH_COPY"
if ! git -C "$repo" rev-parse --verify -q HEAD >/dev/null; then
  echo "FAIL fresh-machine check: $repo is no git repository with a commit" >&2
  exit 1
fi
head_commit=$(git -C "$repo" log -1 --format='%h %s' | cut -c 1-72)

# ---- This machine: the checkers, and the mirror ---------------------------------

sh "$repo/tools/setup.sh" fresh ||
  { echo "FAIL fresh-machine check: cannot install the checkers" >&2; exit 1; }
# autopkgtest-virt-unshare maps the testbed's users onto a range of root's.
if ! grep -q '^root:' /etc/subuid 2>/dev/null || ! grep -q '^root:' /etc/subgid 2>/dev/null; then
  say "giving root subordinate ids 2000000000-2000065535 (/etc/subuid, /etc/subgid) for the testbed's users"
  usermod --add-subuids 2000000000-2000065535 --add-subgids 2000000000-2000065535 root ||
    { echo "FAIL fresh-machine check: no subordinate ids for root" >&2; exit 1; }
fi

# The site this machine's apt takes suite $1 from (empty when it has none).
source_uri() {
  apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null |
    awk -v want="$1" '$1 == want && $2 ~ /^(https?|ftp):\/\// { print $2; exit }'
}

# Another release comes from the mirror this machine uses for its own.
own_suite=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
mirror=$(source_uri "$SUITE"); mirror=${mirror:-$(source_uri "$own_suite")}
mirror=${mirror:-http://deb.debian.org/debian}
mirror_updates=$(source_uri "$SUITE-updates"); mirror_updates=${mirror_updates:-$mirror}
mirror_security=$(source_uri "$SUITE-security")
mirror_security=${mirror_security:-$(source_uri "$own_suite-security")}
mirror_security=${mirror_security:-http://deb.debian.org/debian-security}
sources=("deb $mirror $SUITE main" "deb $mirror_updates $SUITE-updates main"
         "deb $mirror_security $SUITE-security main")
say "mirror $mirror (updates $mirror_updates, security $mirror_security)"

logdir=$(mktemp -d /var/tmp/quendrik-fresh-logs.XXXXXX)
root=$(mktemp -d /var/tmp/quendrik-fresh-root.XXXXXX)
chmod 755 "$root"
[ "$FRESH_CACHE" = none ] && FRESH_CACHE=$logdir/root.tar.gz
say "root $root, logs $logdir"

# Nothing is ever mounted outside the namespaces below, so the root goes
# with rm alone.
cleanup() {
  local rc=$?
  trap '' INT TERM HUP
  if [ "${KEEP_ROOT:-0}" = 1 ]; then
    say "root kept: $root"
  else
    rm -rf --one-file-system "$root"
  fi
  [ "$FRESH_CACHE" = "$logdir/root.tar.gz" ] && rm -f "$FRESH_CACHE"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# bounded LIMIT LOG COMMAND...: runs COMMAND with its output in LOG, ended
# after LIMIT seconds; sets $status (124 or 137: out of time).
bounded() {
  local limit=$1 log=$2; shift 2
  timeout --foreground -k 15 "$limit" "$@" >"$log" 2>&1 </dev/null
  status=$?
}

# ---- The pristine root: mmdebstrap ---------------------------------------------

t0=$SECONDS
if [ -s "$FRESH_CACHE" ]; then
  root_how="$FRESH_CACHE, kept from an earlier run"
else
  log=$logdir/mmdebstrap.log
  say "mmdebstrap --variant=minbase $SUITE into $FRESH_CACHE (log $log)"
  bounded "$TOOL_LIMIT" "$log" mmdebstrap --variant=minbase \
    --include=git,make,ca-certificates "$SUITE" "$FRESH_CACHE.part.$$.tar.gz" "${sources[@]}"
  if [ "$status" -ne 0 ] || ! mv -f "$FRESH_CACHE.part.$$.tar.gz" "$FRESH_CACHE"; then
    rm -f "$FRESH_CACHE.part.$$.tar.gz"
    tail -n 30 "$log"
    fail "mmdebstrap: a pristine Debian $DEBIAN root: status $status"
    exit 1
  fi
  root_how="made by mmdebstrap"
fi
if ! tar -C "$root" --numeric-owner -xpf "$FRESH_CACHE" ||
   [ ! -x "$root/usr/bin/git" ] || [ ! -x "$root/usr/bin/make" ]; then
  fail "a pristine Debian $DEBIAN root with git and make: $FRESH_CACHE does not give one"
  exit 1
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" useradd -m -s /bin/sh "$TEST_USER"
version=$(cat "$root/etc/debian_version")
pass "mmdebstrap: a pristine Debian $version root with git and make ($root_how, $((SECONDS - t0)) s)"

for c in "$CLONE_RUN" "$CLONE_TEST" "$CLONE_DEB" "$CLONE_WEB"; do
  git clone -q --no-hardlinks "$repo" "$root$c" || { fail "git clone of $repo"; exit 1; }
done
say "cloned $repo at $head_commit"

# in_root LIMIT LOG USER COMMAND [VAR=VALUE...]: COMMAND run by sh in the
# root as USER, in a clean environment, in mount and process namespaces of
# its own: /proc, /sys and /dev are mounted there for it alone, and every
# process it starts ends with it.
in_root() {
  local limit=$1 log=$2 user=$3 cmd=$4 home=/root
  shift 4
  [ "$user" = root ] || home=/home/$user
  bounded "$limit" "$log" unshare --mount --pid --fork --kill-child sh -c '
    mount -t proc proc "$0/proc" && mount -t sysfs sysfs "$0/sys" &&
    mount --rbind /dev "$0/dev" && exec "$@"' "$root" \
    chroot --userspec="$user:$user" "$root" env -i HOME="$home" USER="$user" \
    PATH="$CLEAN_PATH" TERM=dumb "$@" sh -c "$cmd"
}

# ---- make run without a display (does the set-up too) ---------------------------

if [ "${SKIP_RUN:-0}" = 1 ]; then
  say "make run without a display left out (SKIP_RUN=1)"
else
  log=$logdir/run-no-display.log
  say "make run without a display, set-up included (log $log)"
  t0=$SECONDS
  in_root "$SETUP_LIMIT" "$log" root "cd $CLONE_RUN && make run"
  took=$((SECONDS - t0))
  message="Couldn't set video mode! Quitting..."
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    tail -n 30 "$log"
    fail "make run without a display: no end within $SETUP_LIMIT s"
  elif [ "$status" -ne 0 ] && grep -qF "$message" "$log" && grep -q 'status 2' "$log"; then
    pass "make run without a display: \"$message\" and status 2 ($took s, set-up included)"
  else
    tail -n 30 "$log"
    why="make ended with status $status"
    grep -qF "$message" "$log" || why="$why, no \"$message\""
    grep -q 'status 2' "$log" || why="$why, no mention of status 2"
    fail "make run without a display: $why ($took s)"
  fi
fi

# ---- make test, then make test-arm64, in a second clone, as CI runs them -------

# run_step CLONE LOG_NAME SUMMARY WHAT COMMAND [VAR=VALUE...]: COMMAND run
# as root in CLONE, its output in LOG_NAME.log: PASS with the lines of the
# log that SUMMARY (a grep -E pattern) picks, or FAIL with the log's end.
run_step() {
  local clone=$1 log=$logdir/$2.log summary=$3 what=$4 cmd=$5 t0=$SECONDS took
  shift 5
  say "$what (log $log, at most $TEST_LIMIT s)"
  in_root "$TEST_LIMIT" "$log" root "cd $clone && $cmd" "$@"
  took=$((SECONDS - t0))
  if [ "$status" -eq 0 ]; then
    grep -E "$summary" "$log"
    pass "$what ($took s)"
  else
    tail -n 30 "$log"
    fail "$what: status $status ($took s)"
  fi
}

# `make TARGET` in the second clone.
make_in_test_clone() {
  run_step "$CLONE_TEST" "make-$1" "$2" "make $1 in a fresh clone" "make $1"
}

if [ "${SKIP_TEST:-0}" = 1 ]; then
  say "make test left out (SKIP_TEST=1)"
else
  make_in_test_clone test 'tests passed|\*\*\*Skipped'
fi
if [ "${SKIP_ARM64:-0}" = 1 ]; then
  say "make test-arm64 left out (SKIP_ARM64=1)"
else
  make_in_test_clone test-arm64 '^  [a-z0-9]+: [0-9]+ passed|^arm64:'
fi

# ---- The viewer make run built, under the suite's end-to-end tests -------------

# e2e_tests comes from make test's build; without that step it is built
# here on its own, with the tests' tools installed as make test would.
e2e=$CLONE_TEST/build/tests/e2e_tests
if [ "${SKIP_RUN:-0}" != 1 ] && [ ! -x "$root$e2e" ]; then
  log=$logdir/e2e-build.log
  say "building e2e_tests in the second clone (log $log)"
  in_root "$TEST_LIMIT" "$log" root "cd $CLONE_TEST && make test-deps &&
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON &&
    cmake --build build -j \$(nproc) --target e2e_tests"
  [ "$status" -eq 0 ] || tail -n 30 "$log"
fi
if [ "${SKIP_RUN:-0}" = 1 ]; then
  :
elif [ ! -x "$root$e2e" ]; then
  fail "the viewer make run built: not tried, e2e_tests did not build"
elif [ ! -x "$root$CLONE_RUN/build/quendrik" ]; then
  fail "the viewer make run built: not tried, make run built no build/quendrik"
else
  what="the viewer make run built: its window, Save.bmp, a session of keys and drags, Escape"
  log=$logdir/run-on-display.log
  say "$what (log $log)"
  in_root 600 "$log" "$TEST_USER" "$e2e --gtest_filter='OnDisplay.StartsWithThePlainTitle*:OnDisplay.ASessionOfKeysAndDrags*'" \
    QUENDRIK_BINARY="$CLONE_RUN/build/quendrik"
  # Each test starts its own X server; a test that skips fails here.
  if [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  SKIPPED \]' "$log"; then
    grep -E '^\[       OK \]' "$log"
    pass "$what"
  else
    tail -n 40 "$log"
    fail "$what: status $status"
  fi
fi

# ---- The browser: make web, its tests, make bench-web ---------------------------

if [ "${SKIP_WEB:-0}" = 1 ]; then
  say "the browser left out (SKIP_WEB=1)"
else
  node_ca=()
  if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
    cp "$NODE_EXTRA_CA_CERTS" "$root/etc/quendrik-fresh-node-ca.pem"
    node_ca=(NODE_EXTRA_CA_CERTS=/etc/quendrik-fresh-node-ca.pem)
  fi
  log=$logdir/make-web.log
  say "make web in a fourth fresh clone (log $log)"
  t0=$SECONDS
  in_root "$SETUP_LIMIT" "$log" root "cd $CLONE_WEB && make web" "${node_ca[@]}"
  if [ "$status" -eq 0 ] && [ -s "$root$CLONE_WEB/build-web/site/index.wasm" ]; then
    pass "make web: the site built ($((SECONDS - t0)) s)"
    # make test runs the browser's tests with the rest; without it, here.
    if [ "${SKIP_TEST:-0}" = 1 ]; then
      run_step "$CLONE_WEB" web-tests 'tests passed' "the browser's tests in chromium" \
        "make test-deps web-test-deps &&
        cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
          -DQUENDRIK_WEB_SITE=$CLONE_WEB/build-web/site &&
        cmake --build build -j \$(nproc) --target web_tests &&
        cd build && ctest -L web --no-tests=error --output-on-failure" "${node_ca[@]}"
    fi
    run_step "$CLONE_WEB" bench-web '^(native|ceiling|[a-z].*  (identical|DIFFERENT))' \
      "make bench-web: every browser picture identical to the native one" \
      "make bench-web" "${node_ca[@]}"
  else
    tail -n 30 "$log"
    fail "make web: status $status, no site ($((SECONDS - t0)) s)"
  fi
fi

# ---- The package: make deb here, then piuparts and autopkgtest on it -----------

if [ "${SKIP_DEB:-0}" = 1 ]; then
  say "the package left out (SKIP_DEB=1)"
else
  log=$logdir/make-deb.log
  say "make deb in a third fresh clone (log $log, at most $TEST_LIMIT s)"
  t0=$SECONDS
  in_root "$TEST_LIMIT" "$log" root "cd $CLONE_DEB && make deb"
  took=$((SECONDS - t0))
  built=$root$CLONE_DEB/build-deb
  deb=$(cd "$built" 2>/dev/null && ls quendrik_*.deb 2>/dev/null | head -n 1)
  if [ "$status" -eq 0 ] && [ -n "$deb" ]; then
    cp "$built/$deb" "$built/lintian.txt" "$built/build.log" "$logdir/"
    # lintian's findings by kind (E, W, I, P, N) and tag.
    echo "lintian ($logdir/lintian.txt):"
    awk '/^[EWIPNX]: / { print "  " $1, $3 }' "$logdir/lintian.txt" | sort | uniq -c
    pass "make deb: $deb, render tests passed in its build, lintian shows no error or warning ($took s)"
  else
    tail -n 30 "$log"
    fail "make deb: status $status, package ${deb:-none} ($took s)"
    deb=""
  fi
fi

if [ -n "${deb:-}" ]; then
  log=$logdir/piuparts.log
  say "piuparts: install, remove, install again and purge $deb (log $log)"
  t0=$SECONDS
  extra=()
  for s in "${sources[@]:1}"; do extra+=(--extra-repo="$s"); done
  # Debian 13's debconf leaves the folder it runs configuration scripts in
  # (those of the dependencies), which the piuparts of Debian 12 does not
  # know to ignore; it belongs to no package, Quendrik's least of all.
  bounded "$TOOL_LIMIT" "$log" piuparts --basetgz="$FRESH_CACHE" --distribution="$SUITE" \
    --mirror="$mirror main" "${extra[@]}" --ignore=/var/cache/debconf/tmp.ci/ \
    --install-remove-install "$logdir/$deb"
  if [ "$status" -eq 0 ]; then
    grep -E '^[0-9:m.s ]*(INFO|WARNING): ' "$log" | grep -E 'PASS|WARN|upgrade|not known' | sed 's/^/  /'
    pass "piuparts: $deb installs, removes, installs again and purges leaving nothing ($((SECONDS - t0)) s)"
  else
    grep -E 'ERROR|FAIL' "$log" | tail -n 30
    fail "piuparts: status $status ($((SECONDS - t0)) s)"
  fi

  # The tests come from a clone of the committed tree, the package from make deb.
  log=$logdir/autopkgtest.log
  source=$logdir/source
  git clone -q "$repo" "$source"
  say "autopkgtest: debian/tests on $deb, testbed unpacked from $FRESH_CACHE (log $log)"
  t0=$SECONDS
  bounded "$TEST_LIMIT" "$log" autopkgtest --apt-upgrade --no-built-binaries --output-dir="$logdir/autopkgtest" \
    "$logdir/$deb" "$source/" -- unshare --release "$SUITE" --tarball "$FRESH_CACHE"
  rm -rf "$source"
  took=$((SECONDS - t0))
  grep -E '^(PASS|FAIL) ' "$log" | sed 's/^/  /'
  # autopkgtest's summary: one line per test, with its result.
  summary=$logdir/autopkgtest/summary
  if [ -s "$summary" ]; then
    while read -r test result rest; do
      if [ "$result" = PASS ]; then
        pass "autopkgtest $test${rest:+ $rest}"
      else
        fail "autopkgtest $test: $result $rest"
      fi
    done <"$summary"
  fi
  if [ "$status" -eq 0 ]; then
    pass "autopkgtest: every test passed ($took s)"
  else
    tail -n 40 "$log"
    fail "autopkgtest: status $status ($took s)"
  fi
fi

# ---- Summary -------------------------------------------------------------------------

echo
echo "Quendrik on a fresh Debian $DEBIAN ($head_commit); logs in $logdir"
printf '%s\n' "${results[@]}"
exit "$failed"
