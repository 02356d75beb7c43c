#!/usr/bin/env bash
# Builds the Debian package: a Release build without tests or benchmarks in
# build-package/, installed under /usr, packed by CPack. Prints the package's path.
#   dpkg -i build-package/duskvane_*.deb     to install it (as root)
#   scripts/package.sh windows  the Windows zip and installer in dist/ (scripts/windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = windows ]; then exec scripts/windows.sh package; fi
scripts/install-deps.sh package
build=${BUILD_DIR:-build-package}
BUILD_DIR=$build scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDUSKVANE_BUILD_TESTS=OFF -DDUSKVANE_BUILD_BENCH=OFF -DDUSKVANE_SANITIZE=OFF
(cd "$build" && rm -f duskvane_*.deb && cpack -G DEB >/dev/null)
ls "$PWD/$build"/duskvane_*.deb
