#!/usr/bin/env bash
# Builds Duskvane (installing what is missing) and starts it. Its settings file,
# Brightness.ini, lives beside the executable in build/app/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
BUILD_DIR=build scripts/build.sh -DDUSKVANE_BUILD_TESTS=OFF -DDUSKVANE_BUILD_BENCH=OFF
exec build/app/duskvane "$@"
