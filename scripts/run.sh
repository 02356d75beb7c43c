#!/usr/bin/env bash
# Builds Duskvane (installing what is missing) and starts it. Its settings are this
# user's own, as an installed copy's: build/app/Brightness.ini is a link to
# $XDG_CONFIG_HOME/duskvane/Brightness.ini (~/.config/duskvane/), so deleting build/
# keeps them. A Brightness.ini already in build/app/ (a real file) is used as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
BUILD_DIR=build scripts/build.sh -DDUSKVANE_BUILD_TESTS=OFF -DDUSKVANE_BUILD_BENCH=OFF

config=${XDG_CONFIG_HOME:-}
case $config in /*) ;; *) config=${HOME:?}/.config ;; esac
mkdir -p "$config"
[ -d "$config/duskvane" ] || mkdir -m 700 "$config/duskvane"
settings=build/app/Brightness.ini
[ -e "$settings" ] || [ -L "$settings" ] || ln -s "$config/duskvane/Brightness.ini" "$settings"

exec build/app/duskvane "$@"
