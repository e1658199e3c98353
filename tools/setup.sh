#!/bin/sh
# Installs the Debian packages a task needs, when any is missing: building
# the viewer (no argument); with "test", testing it too; with "deb",
# building the Debian package and checking it; with "arm64", cross-building
# for arm64 and running the programs under qemu-aarch64, the arm64
# libraries through Debian multiarch. Runs apt-get as root, or through sudo.
set -e
packages="cmake g++ make pkg-config libsdl1.2-compat-dev libsdl-image1.2-dev libx11-dev libhwy-dev"
case "$1" in
  test) packages="$packages libgtest-dev xvfb xdotool x11-apps sway grim wtype wayvnc python3" ;;
  deb) packages="$packages libgtest-dev build-essential debhelper dpkg-dev lintian desktop-file-utils
       appstream" ;;
  arm64) packages="cmake make pkg-config g++-aarch64-linux-gnu libsdl1.2-compat-dev:arm64
           libsdl-image1.2-dev:arm64 libhwy-dev:arm64 libgtest-dev:arm64" ;;
esac
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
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
