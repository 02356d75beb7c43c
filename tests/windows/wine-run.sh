#!/usr/bin/env bash
# CTest's emulator for the Windows build: runs one Windows test program under wine, in
# the private prefix, display and DLL paths that scripts/windows.sh test set up.
set -euo pipefail
: "${WINEPREFIX:?the Windows suites run through scripts/windows.sh test}"
exec wine "$@"
