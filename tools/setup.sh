#!/bin/sh
# Installs the Debian packages a task needs, when any is missing: building
# the viewer (no argument); with "test", testing it too; with "deb",
# building the Debian package and checking it; with "arm64", cross-building
# for arm64 and running the programs under qemu-aarch64, the arm64
# libraries through Debian multiarch; with "fresh", the checkers that
# make check-fresh runs (mmdebstrap, piuparts, autopkgtest and the uidmap
# its unshare testbed needs); with "web", building the viewer for the
# browser (Debian's emscripten, Highway's headers); with "web-test",
# testing it there too (chromium, and node with npm for playwright-core,
# which tests/web's lock file pins and npm ci installs). Runs apt-get as
# root, or through sudo.
#
# The build dependencies are listed once, in debian/control's
# Build-Depends, and apt-get build-dep installs them from there (the
# viewer's build with the nocheck profile: without GoogleTest). Here only
# what the package's build does not need: the compiler driver, make, and
# the tools the tests run.
set -e
cd "$(dirname "$0")/.."
build_deps=""
case "$1" in
  "") build_deps="-P nocheck" ;;
  test|deb) build_deps="all" ;;
esac
# The cross build's arm64 libraries are Build-Depends' libraries less
# FFmpeg's (it makes no encoder module): apt-get build-dep for arm64 would
# bring FFmpeg's closure too, some 300 packages, and change native ones.
arm64_libraries() {
  awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, "") }
       on && /^[A-Za-z-]+:/ && !/^Build-Depends:/ { on = 0 }
       on' debian/control | tr ',' '\n' | sed 's/([^)]*)//g; s/<[^>]*>//g; s/^[[:space:]]*//; s/[[:space:]]*$//' |
    grep -v -e '^$' -e '^libav' -e '^libsw' | sed -n 's/^\(lib.*-dev\)$/\1:arm64/p'
}
packages="g++ make"
case "$1" in
  test) packages="$packages xvfb xdotool x11-apps sway grim wtype exfatprogs exfat-fuse parallel
        openssh-server openssh-client rsync wayvnc python3 ffmpeg" ;;
  deb) packages="$packages build-essential debhelper dpkg-dev lintian desktop-file-utils
       appstream" ;;
  # Only the checkers: the package is built and tested inside their roots.
  fresh) packages="mmdebstrap piuparts autopkgtest uidmap git" ;;
  # The site needs no SDL or compiler of this machine's own: emscripten
  # brings its own, and Highway is used from its headers.
  web) packages="emscripten libhwy-dev make cmake python3" ;;
  web-test) packages="emscripten libhwy-dev make cmake python3 chromium" ;;
  # The libraries for arm64 beside this machine's own; the tools are its own.
  arm64) packages="cmake make pkg-config g++-aarch64-linux-gnu $(arm64_libraries)" ;;
esac
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# node and npm may come from elsewhere than Debian (a newer node brings its
# own npm, and Debian's npm would conflict with it): asked for only when
# missing.
if [ "$1" = web-test ] && ! command -v npm >/dev/null; then
  missing="$missing nodejs npm"
fi
# Debian 12's qemu-user has qemu-aarch64 (qemu-user-static, if already
# there, has qemu-aarch64-static, which serves as well).
if [ "$1" = arm64 ] && ! command -v qemu-aarch64 >/dev/null && ! command -v qemu-aarch64-static >/dev/null; then
  missing="$missing qemu-user"
fi
# Build-Depends (apt-get build-dep reads them from the source tree), when
# any is missing.
build_dep_profile=""
[ "$build_deps" = "-P nocheck" ] && build_dep_profile="-P nocheck"
needs_build_deps=""
# shellcheck disable=SC2086
if [ -n "$build_deps" ] && apt-get -s build-dep $build_dep_profile ./ 2>/dev/null | grep -q '^Inst '; then
  needs_build_deps=yes
fi
[ -z "$missing" ] && [ -z "$needs_build_deps" ] && exit 0
echo "Installing:$missing${needs_build_deps:+ and the build dependencies of debian/control}"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
if [ "$1" = arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "Adding the arm64 architecture to dpkg (dpkg --add-architecture arm64), so that"
  echo "apt installs arm64 development packages beside this machine's own."
  $sudo dpkg --add-architecture arm64
fi
$sudo apt-get update -qq
# The arm64 libraries must match the versions of this machine's own
# (Multi-Arch: same), which apt may upgrade; it must never remove one.
if [ "$1" = arm64 ] && $sudo apt-get -s install --no-install-recommends $missing | grep '^Remv'; then
  echo "FAIL: installing the arm64 packages would remove the packages above" >&2
  exit 1
fi
if [ -n "$missing" ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi
if [ -n "$needs_build_deps" ]; then
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y -qq --no-install-recommends \
    $build_dep_profile ./
fi
