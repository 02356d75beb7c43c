#!/usr/bin/env bash
# Installs the Debian 12 packages Duskvane needs when any is missing.
#   scripts/install-deps.sh run    what building and running the program needs
#   scripts/install-deps.sh test   that, plus the test suites' tools and X servers (and redshift,
#                                  whose ramps the white points are checked against)
#   scripts/install-deps.sh package   what building the Debian package needs
#   scripts/install-deps.sh bench  the test packages; the benchmarks' daemon (redshift) is among them
#   scripts/install-deps.sh windows   the cross compiler, wine, nsis and what building Qt for
#                                  Windows from Debian's source needs (scripts/windows.sh)
set -euo pipefail

what=${1:-test}
run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev libxcb1-dev libxcb-randr0-dev
  libwayland-dev qt6-wayland
  libddcutil-dev
  tzdata
  fonts-liberation fonts-dejavu-core
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-xserver-utils x11-utils xserver-xorg-core xserver-xorg-video-dummy
  sway
  mutter dbus-daemon
  locales
  faketime
  python3-ephem
  dbus-daemon
  desktop-file-utils appstream man-db groff-base util-linux
  redshift
)
package_packages=(dpkg-dev file)
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine64 nsis zip unzip dpkg-dev qt6-base-dev-tools googletest
  libx11-dev libxxf86vm-dev
)
packages=("${run_packages[@]}")
case "$what" in
  test) packages+=("${test_packages[@]}") ;;
  bench) packages+=("${test_packages[@]}") ;;
  package) packages+=("${package_packages[@]}") ;;
  windows) packages+=("${test_packages[@]}" "${windows_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "duskvane: these Debian packages are missing: ${missing[*]}" >&2
  echo "duskvane: install them as root (apt-get install ${missing[*]}) and run this again." >&2
  exit 1
fi
echo "duskvane: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
