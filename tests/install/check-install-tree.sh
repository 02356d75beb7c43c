#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree as a packager and a
# desktop would: the validators, the man page, the icon sizes, and the installed
# program's command line (no display at all), as an unprivileged user.
#   check-install-tree.sh <build folder> <app id> <version>
set -euo pipefail
build=$1 id=$2 version=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null

# --- The tree ------------------------------------------------------------------
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
man=$prefix/share/man/man1/duskvane.1.gz
for f in "$prefix/bin/duskvane" "$desktop" "$metainfo" "$man" "$prefix/share/icons/hicolor/scalable/apps/$id.svg"; do
  [ -f "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
[ -x "$prefix/bin/duskvane" ] || fail "bin/duskvane is not executable"
# The command socket is a plain Unix socket: QtNetwork (and the Kerberos, GSSAPI and
# proxy libraries it brings) stays out of the program.
if readelf -d "$prefix/bin/duskvane" | grep -q 'NEEDED.*Qt6Network'; then fail "bin/duskvane links QtNetwork"; fi
if ldd "$prefix/bin/duskvane" | grep -Eq 'Qt6Network|libgssapi|libkrb5|libproxy'; then
  fail "bin/duskvane loads QtNetwork or what it brings: $(ldd "$prefix/bin/duskvane" | grep -Eo 'lib(Qt6Network|gssapi|krb5|proxy)[^ ]*' | tr '\n' ' ')"
fi

desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
grep -qx 'Exec=duskvane' "$desktop" || fail "the desktop entry does not start duskvane"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
grep -qx 'Categories=Settings;DesktopSettings;Qt;' "$desktop" || fail "unexpected categories"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli refused $metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launches no $id.desktop"
grep -q '<screenshot type="default">' "$metainfo" || fail "metainfo has no default screenshot"

# Each PNG is the size its folder says (width and height from the PNG header).
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  if [ ! -f "$png" ]; then fail "no ${size}x${size} icon"; continue; fi
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  w=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4)) h=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x${h}"
done

# The man page renders without a warning and covers the options and the files.
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$man" 2>&1 >"$work/man.txt") || fail "man failed"
[ -z "$warnings" ] || fail "man page warnings: $warnings"
for word in --help --version --reset --autostart --no-autostart --status --watch --level --warmth Brightness.ini \
    SunSchedule XDG_CONFIG_HOME SCHEDULE "SETTINGS WINDOW" EXIT; do
  grep -q -- "$word" "$work/man.txt" || fail "the man page does not mention $word"
done

# --- The installed program, with no display ------------------------------------------
# As root the install folder is writable whatever its mode: act as nobody instead.
home=$work/home
mkdir -p "$home"
chmod 555 "$prefix/bin"
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
  as_user=()
fi
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    "${as_user[@]}" "$@"
}

status=0
run "$prefix/bin/duskvane" --help >"$work/help.txt" 2>"$work/help.err" || status=$?
[ "$status" = 0 ] || fail "--help ended with $status: $(cat "$work/help.err")"
for option in --help --version --reset --autostart --no-autostart --warmth --level; do
  grep -q -- "$option" "$work/help.txt" || fail "--help does not list $option"
done
grep -qF "Settings file for this user: $home/.config/duskvane/Brightness.ini" "$work/help.txt" ||
  fail "--help does not name the user's settings file: $(cat "$work/help.txt")"

status=0
out=$(run "$prefix/bin/duskvane" --version 2>&1) || status=$?
[ "$status" = 0 ] && [ "$out" = "duskvane $version" ] || fail "--version gave '$out' ($status)"

status=0
err=$(run "$prefix/bin/duskvane" --no-such-option 2>&1 >/dev/null) || status=$?
[ "$status" != 0 ] || fail "an unknown option was accepted"
grep -q 'no-such-option' <<<"$err" || fail "the refusal does not name the option: $err"

# The autostart entry points at this executable by its absolute path, quoted when the
# path needs it, and passes the validator.
chmod 755 "$prefix/bin"
mkdir -p "$work/my apps"
cp "$prefix/bin/duskvane" "$work/my apps/duskvane"
for exe in "$prefix/bin/duskvane" "$work/my apps/duskvane"; do
  run "$exe" --autostart >/dev/null || fail "--autostart failed for $exe"
  entry=$home/.config/autostart/duskvane.desktop
  if [ -f "$entry" ]; then
    desktop-file-validate "$entry" || fail "the autostart entry does not validate"
    case $exe in
      *" "*) grep -qxF "Exec=\"$exe\"" "$entry" || fail "Exec is not the quoted path: $(grep Exec "$entry")" ;;
      *) grep -qxF "Exec=$exe" "$entry" || fail "Exec is not the path: $(grep Exec "$entry")" ;;
    esac
  else
    fail "--autostart wrote no $entry"
  fi
done
run "$exe" --no-autostart >/dev/null || fail "--no-autostart failed"
[ ! -e "$home/.config/autostart/duskvane.desktop" ] || fail "--no-autostart left the entry"

# None of this wrote settings anywhere.
found=$(find "$work" -name Brightness.ini)
[ -z "$found" ] || fail "settings written by a command-line action: $found"

[ "$failures" = 0 ] && echo "install tree OK" || exit 1
