#!/usr/bin/env bash
# CTest's emulator for the Windows build: runs one Windows test program under wine, in
# the private prefix, display and DLL paths that scripts/windows.sh test set up. Where it
# set up several desktops (DUSKVANE_WINE_DESKTOPS: folders with a wine prefix and the
# number of an X display each), the program takes one no other suite holds, so that two
# widget suites never share a desktop.
set -euo pipefail
: "${WINEPREFIX:?the Windows suites run through scripts/windows.sh test}"
if [ -n "${DUSKVANE_WINE_DESKTOPS:-}" ]; then
  read -r -a desktops <<<"$DUSKVANE_WINE_DESKTOPS"
  while :; do
    for desk in "${desktops[@]}"; do
      exec 9>"$desk/lock"
      if flock -n 9; then
        # The lock stays with this script, not with wine's server, which outlives the program.
        WINEPREFIX=$desk/prefix DISPLAY=:$(cat "$desk/display") wine "$@" 9>&- && status=0 || status=$?
        exit "$status"
      fi
      exec 9>&-
    done
    sleep 0.2
  done
fi
exec wine "$@"
