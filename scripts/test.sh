#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless. Each suite is compiled once:
# the unit and widget suites under AddressSanitizer and UndefinedBehaviorSanitizer, the
# system suites (own X servers, compositors, buses and the real program) in a normal
# build, then the Windows build's suites and the Windows program under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows
mkdir -p build-logs

start=$SECONDS
stage() { echo "duskvane: $1 after $((SECONDS - start)) s" >&2; }

# Qt for Windows is built once per machine (scripts/windows.sh qt, cached outside the
# repository). It is the longest job and the Windows stage waits on it, so it starts
# first, at normal priority, beside the Linux builds; in a process group of its own so
# that it can step aside while the system suites run.
setsid scripts/windows.sh qt >build-logs/qt-windows.log 2>&1 &
qt_build=$!
trap 'kill -- -$qt_build 2>/dev/null || true' EXIT

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# A debug build: the sanitizers check the same without optimisation, and it compiles in
# half the time (at -O2 they double the compiler's work on every file).
BUILD_DIR=build-sanitize scripts/build.sh -DDUSKVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DDUSKVANE_BUILD_BENCH=OFF -DDUSKVANE_SYSTEM_TESTS=OFF
stage "sanitizer build"
(cd build-sanitize && ctest -j2 --output-on-failure)
stage "unit and widget suites"
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

BUILD_DIR=build scripts/build.sh -DDUSKVANE_UNIT_TESTS=OFF -DDUSKVANE_BUILD_BENCH=ON \
  -DDUSKVANE_WINDOWS_BUILD="$PWD/build-windows"
stage "normal build"
# The system suites mostly wait on their servers and on the program's ten-second
# splash, so several run at once (each has servers, buses and folders of its own);
# Qt's build steps aside for them meanwhile, so that their timing stays a person's.
renice -n 19 -g "$qt_build" >/dev/null 2>&1 || true
(cd build && ctest -j"${DUSKVANE_SYSTEM_JOBS:-4}" --output-on-failure)
stage "system suites"
renice -n 0 -g "$qt_build" >/dev/null 2>&1 || true

if ! wait $qt_build; then
  tail -50 build-logs/qt-windows.log >&2
  echo "duskvane: building Qt for Windows failed (build-logs/qt-windows.log)" >&2
  exit 1
fi
trap - EXIT
stage "Qt for Windows"
DUSKVANE_HOST_BUILD=build scripts/windows.sh test
stage "Windows suites"
