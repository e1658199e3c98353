#!/bin/sh
# What the README promises a new user, tried on a pristine Debian root (12,
# bookworm, or 13, trixie: DEBIAN=12 or 13, 12 by default): debootstraps a
# minimal one (git and make added), clones this repository's committed HEAD
# into it three times and, in a clean environment as root:
#   1. `make run` without a display, set-up included: it must say "Couldn't
#      set video mode! Quitting..." and end with status 2;
#   2. `make test`, then `make test-arm64`, in the second clone, as CI runs
#      them;
#   3. the viewer that `make run` built, tried by the suite's own end-to-end
#      tests (their X server, keys, drags and pictures, from the second
#      clone's build) as an ordinary user;
#   4. the package path in the third clone: `make deb`, `apt-get install
#      ./quendrik_*.deb`, the suite's tests of the installed menu entry,
#      viewer, icons and quendrik-render as an ordinary user, the manual
#      pages, and `apt-get purge quendrik` leaving none of its files.
# Run by `make check-fresh`. Needs root and the Debian package registry;
# not part of `make test` or CI.
#
# Settings (environment):
#   DEBIAN=12|13     the release to try (default 12)
#   SKIP_TEST=1      leaves out the long `make test` step
#   SKIP_ARM64=1     leaves out the `make test-arm64` step
#   SKIP_RUN=1       leaves out `make run` and the tests of what it built
#   SKIP_DEB=1       leaves out the package path
#   KEEP_ROOT=1      keeps the root folder at the end (mounts are undone)
#   FRESH_CACHE=PATH tarball of the debootstrapped root, reused when present
#                    (default /var/tmp/quendrik-fresh-root-SUITE.tar; "none" = off;
#                    every check still starts from a pristine copy of it)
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
FRESH_CACHE=${FRESH_CACHE:-/var/tmp/quendrik-fresh-root-$SUITE.tar}
CLEAN_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
CLONE_RUN=/home/user/quendrik        # paths inside the root
CLONE_TEST=/home/user/quendrik-test
CLONE_DEB=/home/user/quendrik-deb
MENU_USER=explorer                   # the ordinary user who runs the suite's tests
SETUP_LIMIT=2700     # s, first make run (apt-get install, configure, build)
TEST_LIMIT=3600      # s, make test
DEB_LIMIT=3600       # s, make deb (set-up, build, render tests, lintian)

say() { printf '[%s] %s\n' "$(date +%H:%M:%S)" "$*"; }

results=()
failed=0
pass() { results+=("PASS $*"); say "PASS $*"; }
fail() { results+=("FAIL $*"); say "FAIL $*"; failed=1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "FAIL fresh-machine check: needs root (debootstrap, chroot, mount)" >&2
  exit 1
fi

repo=$QUENDRIK_FRESH_REPO
rm -f "$QUENDRIK_FRESH_COPY"
if ! git -C "$repo" rev-parse --verify -q HEAD >/dev/null; then
  echo "FAIL fresh-machine check: $repo is no git repository with a commit" >&2
  exit 1
fi

# ---- State the trap undoes ---------------------------------------------------

root=""
logdir=""
mounted=()       # mount points in the order they were made
groups_started=()  # process groups (timeout's pid) running in the root

chroot_pids() {
  local p r
  [ -n "$root" ] || return 0
  for p in /proc/[0-9]*; do
    r=$(readlink "$p/root" 2>/dev/null) || continue
    [ "$r" = "$root" ] && echo "${p#/proc/}"
  done
}

mounts_under_root() {
  [ -n "$root" ] || return 0
  awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/mounts
}

unmount_one() {
  local m=$1 keep=() x
  umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null ||
    say "could not unmount $m"
  for x in "${mounted[@]}"; do [ "$x" = "$m" ] || keep+=("$x"); done
  mounted=("${keep[@]}")
}

stop_processes() {
  local g p n
  for g in "${groups_started[@]}"; do kill -TERM -- "-$g" 2>/dev/null; done
  for p in $(chroot_pids); do kill -TERM "$p" 2>/dev/null; done
  for n in $(seq 1 20); do
    alive=0
    for g in "${groups_started[@]}"; do kill -0 -- "-$g" 2>/dev/null && alive=1; done
    [ -n "$(chroot_pids)" ] && alive=1
    [ "$alive" = 0 ] && break
    sleep 0.5
  done
  for g in "${groups_started[@]}"; do kill -KILL -- "-$g" 2>/dev/null; done
  for p in $(chroot_pids); do kill -KILL "$p" 2>/dev/null; done
  for g in "${groups_started[@]}"; do wait "$g" 2>/dev/null; done
  groups_started=()
  }

cleanup() {
  local rc=$? i m left
  trap '' INT TERM HUP
  trap - EXIT
  [ "$rc" -gt 128 ] && say "interrupted; stopping what was started and undoing the mounts"
  stop_processes
  # Ours in reverse order, then anything else left under the root
  # (debootstrap's own /proc, say), deepest first.
  for (( i = ${#mounted[@]} - 1; i >= 0; i-- )); do unmount_one "${mounted[i]}"; done
  for m in $(mounts_under_root | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || say "could not unmount $m"
  done
  if [ -n "$root" ] && [ -d "$root" ]; then
    left=$(mounts_under_root)
    if [ -n "$left" ]; then
      say "still mounted under $root, so it stays:"; echo "$left"
      rc=1
    elif [ "${KEEP_ROOT:-0}" = 1 ]; then
      say "root kept: $root"
    else
      rm -rf --one-file-system "$root"
    fi
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# ---- Host tools ----------------------------------------------------------------

missing=""
command -v debootstrap >/dev/null || missing="$missing debootstrap"
if [ -n "$missing" ]; then
  say "installing on this machine:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends $missing >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing; } ||
    { echo "FAIL fresh-machine check: cannot install$missing" >&2; exit 1; }
fi

# ---- Mirrors, from this machine's apt sources ----------------------------------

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
say "mirror $mirror (updates $mirror_updates, security $mirror_security)"

# ---- Step 1: the pristine root -------------------------------------------------

logdir=$(mktemp -d /var/tmp/quendrik-fresh-logs.XXXXXX)
root=$(mktemp -d /var/tmp/quendrik-fresh-root.XXXXXX)
chmod 755 "$root"
say "root $root, logs $logdir"

# Runs a command in the background, in its own process group, bounded by
# timeout; sets $bg to its pid (= its process group).
start_bounded() {
  local limit=$1 log=$2; shift 2
  timeout -k 15 "$limit" "$@" >"$log" 2>&1 </dev/null &
  bg=$!
  groups_started+=("$bg")
}

# Waits for a process started by start_bounded; sets $status.
finish_bounded() {
  local g=$1 keep=() x
  wait "$g"; status=$?
  for x in "${groups_started[@]}"; do [ "$x" = "$g" ] || keep+=("$x"); done
  groups_started=("${keep[@]}")
}

t0=$SECONDS
if [ "$FRESH_CACHE" != none ] && [ -s "$FRESH_CACHE" ]; then
  say "unpacking the debootstrapped root kept in $FRESH_CACHE"
  if tar -C "$root" --numeric-owner -xpf "$FRESH_CACHE"; then
    root_how="unpacked from $FRESH_CACHE"
  else
    fail "pristine Debian $DEBIAN root: $FRESH_CACHE does not unpack"
    exit 1
  fi
else
  say "debootstrap --variant=minbase $SUITE (log $logdir/debootstrap.log)"
  start_bounded 1800 "$logdir/debootstrap.log" \
    debootstrap --variant=minbase --include=git,make,ca-certificates \
    "$SUITE" "$root" "$mirror"
  finish_bounded "$bg"
  if [ "$status" -ne 0 ]; then
    tail -n 30 "$logdir/debootstrap.log"
    fail "pristine Debian $DEBIAN root: debootstrap ended with status $status"
    exit 1
  fi
  root_how="debootstrapped"
  # Undo what debootstrap may leave mounted before keeping a copy.
  for m in $(mounts_under_root | sort -r); do umount "$m" || umount -l "$m"; done
  if [ "$FRESH_CACHE" != none ]; then
    if tar -C "$root" --numeric-owner -cpf "$FRESH_CACHE.part.$$" . &&
       mv -f "$FRESH_CACHE.part.$$" "$FRESH_CACHE"; then
      say "kept a copy in $FRESH_CACHE for the next run"
    else
      rm -f "$FRESH_CACHE.part.$$"
    fi
  fi
fi

# Package sources like this machine's, name service, and no services started
# by package scripts (nothing in a chroot would ever stop them).
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $SUITE main
deb $mirror_updates $SUITE-updates main
deb $mirror_security $SUITE-security main
EOF
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

for tool in git make; do
  if [ ! -x "$root/usr/bin/$tool" ]; then
    fail "pristine Debian $DEBIAN root: no $tool in it"; exit 1
  fi
done
version=$(cat "$root/etc/debian_version")
t_root=$((SECONDS - t0))
pass "pristine Debian $version root with git and make ($root_how, $t_root s)"

# ---- Mounts ------------------------------------------------------------------------

do_mount() {   # do_mount TARGET mount-arguments...
  local target=$1; shift
  mkdir -p "$target"
  if mount "$@" "$target"; then
    mounted+=("$target")
    mount --make-private "$target" 2>/dev/null
    return 0
  fi
  say "cannot mount $target ($*)"
  return 1
}

do_mount "$root/proc" -t proc proc &&
do_mount "$root/sys" -t sysfs sysfs &&
do_mount "$root/dev" --bind /dev &&
do_mount "$root/dev/pts" --bind /dev/pts &&
do_mount "$root/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev tmpfs ||
  { fail "mounts in the root"; exit 1; }

# ---- Clones ---------------------------------------------------------------------------

mkdir -p "$root/home/user"
head_commit=$(git -C "$repo" log -1 --format='%h %s' | cut -c 1-72)
for c in "$CLONE_RUN" "$CLONE_TEST" "$CLONE_DEB"; do
  if ! git clone -q --no-hardlinks "$repo" "$root$c"; then
    fail "git clone of $repo"; exit 1
  fi
done
say "cloned $repo at $head_commit"

# Runs a shell command in the root as root, in a clean environment.
# in_root LIMIT LOG COMMAND [VAR=VALUE...]
in_root() {
  local limit=$1 log=$2 cmd=$3; shift 3
  start_bounded "$limit" "$log" chroot "$root" env -i HOME=/root \
    PATH="$CLEAN_PATH" TERM=dumb "$@" sh -c "$cmd"
}

# ---- Step 2: make run without a display (does the set-up too) -------------------

if [ "${SKIP_RUN:-0}" = 1 ]; then
  say "make run without a display left out (SKIP_RUN=1)"
else
say "make run without a display, set-up included (log $logdir/run-no-display.log)"
t0=$SECONDS
in_root "$SETUP_LIMIT" "$logdir/run-no-display.log" "cd $CLONE_RUN && make run"
finish_bounded "$bg"
t_setup=$((SECONDS - t0))
log="$logdir/run-no-display.log"
message="Couldn't set video mode! Quitting..."
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  tail -n 30 "$log"
  fail "make run without a display: no end within $SETUP_LIMIT s"
elif [ "$status" -ne 0 ] && grep -qF "$message" "$log" && grep -q 'status 2' "$log"; then
  pass "make run without a display: \"$message\" and status 2 ($t_setup s, set-up included)"
else
  tail -n 30 "$log"
  why="make ended with status $status"
  grep -qF "$message" "$log" || why="$why, no \"$message\""
  grep -q 'status 2' "$log" || why="$why, no mention of status 2"
  fail "make run without a display: $why ($t_setup s)"
fi
say "first make run took $t_setup s"
fi

# ---- Step 3: make test, then make test-arm64, in a second fresh clone, as CI --

# Runs `make TARGET` in the second clone: PASS with the lines of the log
# that `summary` (a grep -E pattern) picks, or FAIL with the log's end.
make_in_test_clone() {
  local target=$1 summary=$2 log="$logdir/make-$1.log" t0=$SECONDS took
  say "make $target in the second fresh clone (log $log, at most $TEST_LIMIT s)"
  in_root "$TEST_LIMIT" "$log" "cd $CLONE_TEST && make $target"
  finish_bounded "$bg"
  took=$((SECONDS - t0))
  if [ "$status" -eq 0 ]; then
    grep -E "$summary" "$log"
    pass "make $target in a fresh clone ($took s)"
  else
    tail -n 30 "$log"
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      fail "make $target in a fresh clone: no end within $TEST_LIMIT s"
    else
      fail "make $target in a fresh clone: status $status ($took s)"
    fi
  fi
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

# ---- The suite's own tests of the real program, run as an ordinary user ------

# The end-to-end test programs come from the second clone's build, which
# make test made; where that step was left out, they are built here (with
# the tests' tools installed as make test would).
suite=$CLONE_TEST/build/tests
suite_built() {
  local log="$logdir/suite-build.log"
  [ -x "$root$suite/e2e_tests" ] && [ -x "$root$suite/poster_tests" ] &&
    [ -x "$root$suite/install_tests" ] && return 0
  say "building the suite's end-to-end test programs (log $log)"
  in_root "$TEST_LIMIT" "$log" "cd $CLONE_TEST && make test-deps &&
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON &&
    cmake --build build -j \$(nproc) --target e2e_tests poster_tests install_tests"
  finish_bounded "$bg"
  [ "$status" -eq 0 ] || { tail -n 30 "$log"; return 1; }
}

# run_suite WHAT PROGRAM FILTER [VAR=VALUE...]: the suite's test PROGRAM,
# its tests picked by the gtest FILTER, run in the root as $MENU_USER with
# the settings given (which name the copies of the programs to try). Each
# test starts its own X server and compares what the program shows and
# saves with the pictures it computes itself. A skipped test fails here.
run_suite() {
  local what=$1 program=$2 filter=$3 log t0=$SECONDS
  shift 3
  log="$logdir/suite-$(echo "$what" | tr -c 'a-z0-9\n' - | cut -c 1-40).log"
  if ! suite_built; then
    fail "$what: the suite's test programs did not build"
    return
  fi
  say "$what (log $log)"
  start_bounded 600 "$log" chroot --userspec="$MENU_USER:$MENU_USER" "$root" env -i \
    HOME="/home/$MENU_USER" USER="$MENU_USER" PATH="$CLEAN_PATH" "$@" \
    "$suite/$program" --gtest_filter="$filter"
  finish_bounded "$bg"
  if [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  SKIPPED \]' "$log"; then
    grep -E '^\[       OK \]' "$log"
    pass "$what ($((SECONDS - t0)) s)"
  else
    tail -n 40 "$log"
    fail "$what: status $status"
  fi
}

chroot "$root" useradd -m -s /bin/sh "$MENU_USER" 2>/dev/null

# ---- Step 4: the viewer make run built, in a window ------------------------------

if [ "${SKIP_RUN:-0}" = 1 ]; then
  say "the viewer make run built, in a window, left out (SKIP_RUN=1)"
elif [ ! -x "$root$CLONE_RUN/build/quendrik" ]; then
  fail "the viewer make run built: not tried, the first make run built no build/quendrik"
else
  run_suite "the viewer make run built: its window, Save.bmp, a session of keys and drags, Escape" \
    e2e_tests 'OnDisplay.StartsWithThePlainTitle*:OnDisplay.ASessionOfKeysAndDrags*' \
    QUENDRIK_BINARY="$CLONE_RUN/build/quendrik"
fi

# ---- Step 5: the Debian package, installed and started from the menu ------------

# The files a package holds, from the root's dpkg database.
package_files() {
  chroot "$root" dpkg-query -L quendrik 2>/dev/null
}

if [ "${SKIP_DEB:-0}" = 1 ]; then
  say "the package path left out (SKIP_DEB=1)"
else
  log="$logdir/make-deb.log"
  say "make deb in a third fresh clone (log $log, at most $DEB_LIMIT s)"
  t0=$SECONDS
  in_root "$DEB_LIMIT" "$log" "cd $CLONE_DEB && make deb"
  finish_bounded "$bg"
  t_deb=$((SECONDS - t0))
  deb=$(cd "$root$CLONE_DEB/build-deb" 2>/dev/null && ls quendrik_*.deb 2>/dev/null | head -n 1)
  if [ "$status" -eq 0 ] && [ -n "$deb" ]; then
    pass "make deb: $deb, render tests passed in its build, lintian shows no error ($t_deb s)"
  else
    tail -n 30 "$log"
    fail "make deb: status $status, package ${deb:-none} ($t_deb s)"
  fi

  if [ -n "$deb" ]; then
    log="$logdir/install.log"
    in_root 900 "$log" "cd $CLONE_DEB/build-deb && apt-get install -y ./$deb" DEBIAN_FRONTEND=noninteractive
    finish_bounded "$bg"
    if [ "$status" -eq 0 ] && chroot "$root" dpkg-query -W -f='${Status}' quendrik | grep -q 'install ok installed'; then
      pass "apt-get install ./$deb"
    else
      tail -n 30 "$log"
      fail "apt-get install ./$deb: status $status"
    fi
  fi

  desktop=/usr/share/applications/org.quendrik.Quendrik.desktop
  if [ -f "$root$desktop" ]; then
    run_suite "the installed menu entry: the viewer in ~/Pictures/Quendrik with its palette, a drag's snapshot there, Escape" \
      e2e_tests 'OnDisplay.TheMenuEntry*' QUENDRIK_DESKTOP_ENTRY="$desktop"
    run_suite "the installed viewer: a session of keys and drags, exact" \
      e2e_tests 'OnDisplay.ASessionOfKeysAndDrags*' QUENDRIK_BINARY=/usr/bin/quendrik
    run_suite "the installed icons: every size a picture of the set on a clear ground" \
      install_tests 'Icons.*' QUENDRIK_ICON_DIR=/usr/share/icons/hicolor
    run_suite "the installed quendrik-render: --like of the installed viewer's pictures gives their pixels back" \
      poster_tests 'OnDisplay.LikeASavedPicture*' \
      QUENDRIK_BINARY=/usr/bin/quendrik QUENDRIK_RENDER=/usr/bin/quendrik-render
    stop_processes
    for page in quendrik quendrik-render; do
      if [ -s "$root/usr/share/man/man1/$page.1.gz" ]; then
        pass "the manual page $page(1) is installed"
      else
        fail "no manual page $page(1)"
      fi
    done

    files=$(package_files)
    log="$logdir/purge.log"
    in_root 600 "$log" "apt-get purge -y quendrik" DEBIAN_FRONTEND=noninteractive
    finish_bounded "$bg"
    left=""
    while IFS= read -r f; do
      [ -n "$f" ] || continue
      # Folders that other packages share (the icon theme's, say) may stay.
      [ -d "$root$f" ] && [ ! -L "$root$f" ] && continue
      if [ -e "$root$f" ] || [ -L "$root$f" ]; then left="$left $f"; fi
    done <<<"$files"
    for d in /usr/share/quendrik /usr/libexec/quendrik; do
      [ -e "$root$d" ] && left="$left $d"
    done
    if [ "$status" -eq 0 ] && [ -z "$left" ]; then
      pass "apt-get purge quendrik leaves none of its files"
    else
      fail "apt-get purge quendrik: status $status, left:$left"
    fi
  else
    fail "the menu's command: no desktop entry installed"
  fi
fi

# ---- Summary ------------------------------------------------------------------------

echo
echo "Quendrik on a fresh Debian $DEBIAN ($head_commit); logs in $logdir"
printf '%s\n' "${results[@]}"
exit "$failed"
