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
# Build-Depends: the viewer's build takes them all but debhelper, the tests
# those marked <!nocheck> too. Here only what the package's build does not
# need: the compiler driver, make, and the tools the tests run.
set -e
cd "$(dirname "$0")/.."
build_depends() {
  awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, "") }
       on && /^[A-Za-z-]+:/ && !/^Build-Depends:/ { on = 0 }
       on' debian/control | tr ',' '\n' | sed 's/([^)]*)//g; s/^[[:space:]]*//; s/[[:space:]]*$//' | grep -v '^$'
}
build=$(build_depends | grep -v -e '^debhelper' -e '<!nocheck>')
check=$(build_depends | sed -n 's/[[:space:]]*<!nocheck>$//p')
packages="g++ make $build"
case "$1" in
  test) packages="$packages $check xvfb xdotool x11-apps sway grim wtype exfatprogs exfat-fuse parallel
        openssh-server openssh-client rsync wayvnc python3 ffmpeg" ;;
  deb) packages="$packages $check build-essential debhelper dpkg-dev lintian desktop-file-utils
       appstream" ;;
  # Only the checkers: the package is built and tested inside their roots.
  fresh) packages="mmdebstrap piuparts autopkgtest uidmap git" ;;
  # The site needs no SDL or compiler of this machine's own: emscripten
  # brings its own, and Highway is used from its headers.
  web) packages="emscripten libhwy-dev make python3" ;;
  web-test) packages="emscripten libhwy-dev make python3 chromium" ;;
  # The libraries for arm64 beside this machine's own; the tools are its own.
  # FFmpeg's are left out: the cross build makes no movie encoder module.
  arm64) packages="cmake make pkg-config g++-aarch64-linux-gnu
           $(printf '%s\n' $build $check | grep -v -e '^libav' -e '^libsw' \
             | sed -n 's/^\(lib.*-dev\)$/\1:arm64/p')" ;;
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
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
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
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
