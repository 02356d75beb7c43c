#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless: the unit and widget
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then every suite,
# the real-display ones (own Xvfb and Xorg servers) included, in a normal build, then
# the Windows build's suites and the Windows program under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows

# Qt for Windows is built once per machine (scripts/windows.sh qt, cached outside the
# repository) and needed only at the end: its build runs beside the Linux suites, at the
# lowest priority, so that it takes only what they leave of the processors.
mkdir -p build-logs
nice -n 19 scripts/windows.sh qt >build-logs/qt-windows.log 2>&1 &
qt_build=$!
trap 'kill $qt_build 2>/dev/null || true' EXIT

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

BUILD_DIR=build-sanitize scripts/build.sh -DDUSKVANE_SANITIZE=ON -DDUSKVANE_BUILD_BENCH=OFF
(cd build-sanitize && ctest -j2 -LE display --output-on-failure)

BUILD_DIR=build scripts/build.sh -DDUSKVANE_BUILD_TESTS=ON -DDUSKVANE_BUILD_BENCH=ON \
  -DDUSKVANE_WINDOWS_BUILD="$PWD/build-windows"
(cd build && ctest -j2 --output-on-failure)

unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
if ! wait $qt_build; then
  tail -50 build-logs/qt-windows.log >&2
  echo "duskvane: building Qt for Windows failed (build-logs/qt-windows.log)" >&2
  exit 1
fi
trap - EXIT
DUSKVANE_HOST_BUILD=build scripts/windows.sh test
