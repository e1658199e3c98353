#!/bin/sh
# Installs the Debian packages that building (with "test", testing; with
# "deb", building the Debian package and checking it) needs, when any is
# missing. Runs apt-get as root, or through sudo.
set -e
packages="cmake g++ make pkg-config libsdl1.2-compat-dev libsdl-image1.2-dev libx11-dev libhwy-dev"
if [ "$1" = "test" ]; then
  packages="$packages libgtest-dev xvfb xdotool x11-apps sway grim wtype"
fi
if [ "$1" = "deb" ]; then
  packages="$packages libgtest-dev debhelper dpkg-dev lintian desktop-file-utils appstream"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
