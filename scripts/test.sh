#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless: the unit and widget
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then every suite,
# the real-display ones (own Xvfb and Xorg servers) included, in a normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

BUILD_DIR=build-sanitize scripts/build.sh -DDUSKVANE_SANITIZE=ON -DDUSKVANE_BUILD_BENCH=OFF
(cd build-sanitize && ctest -j2 -LE display --output-on-failure)

BUILD_DIR=build scripts/build.sh -DDUSKVANE_BUILD_TESTS=ON -DDUSKVANE_BUILD_BENCH=ON
cd build && ctest -j2 --output-on-failure

