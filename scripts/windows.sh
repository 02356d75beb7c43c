#!/usr/bin/env bash
# Duskvane for Windows, cross-built here with mingw-w64 and tested under wine.
#   scripts/windows.sh deps      installs the cross compiler, wine, nsis and the test tools
#   scripts/windows.sh qt        builds Qt for Windows from Debian's qt6-base source, once;
#                                prints the folder it is installed in
#   scripts/windows.sh build     builds Duskvane for Windows in build-windows/ (tests included)
#   scripts/windows.sh test      runs the Windows suites under wine against an Xorg dummy server
#   scripts/windows.sh package   dist/duskvane-<version>-windows-x64.zip and -setup.exe
#                                (also: scripts/package.sh windows)
# Qt is kept in ${DUSKVANE_CACHE:-~/.cache/duskvane}/qt-<version>-mingw64-<options>/,
# outside the repository, and reused by every later run with the same version and options.
set -euo pipefail
# A step that fails inside $(...) fails the script too (the package step of the tests).
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
repo=$PWD
mode=${1:-build}

deps() { scripts/install-deps.sh windows; }

qt_version=6.4.2
# Only what Duskvane links and loads: Core, Gui, Widgets, Network (the named pipe of the
# running copy), Test (the widget suites), the windows platform plugin and the vista
# style. Every module, plugin and feature it does not use is off, so that the one-time
# build stays short: no OpenGL, Vulkan, SQL, D-Bus, printing, XML, SSL, image format
# plugins, no FreeType (Windows draws text with DirectWrite, which needs direct2d; its
# 1.1 plugin stays off) and no HarfBuzz (the program's texts are Latin), none of the
# widgets and dialogs it never shows (the vista style needs the dock widget, the command
# link button and the input dialog), no HTTP, proxies or DNS. tabletevent is off
# because Debian's source lacks 3rdparty/wintab. Qt's bundled zlib, pcre2, png and
# double-conversion so that no other DLL is needed.
qt_options=(
  -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_network=ON -DFEATURE_localserver=ON
  -DFEATURE_accessibility=ON -DFEATURE_testlib=ON
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_sql=OFF
  -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_icu=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF
  -DFEATURE_freetype=OFF -DFEATURE_harfbuzz=OFF
  -DFEATURE_imageformatplugin=OFF -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF -DFEATURE_ico=OFF
  -DFEATURE_movie=OFF -DFEATURE_picture=OFF -DFEATURE_pdf=OFF
  -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF
  -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_cssparser=OFF -DFEATURE_style_stylesheet=OFF
  -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF
  -DFEATURE_filesystemmodel=OFF -DFEATURE_mimetype=OFF
  -DFEATURE_jalalicalendar=OFF -DFEATURE_hijricalendar=OFF
  -DFEATURE_sharedmemory=OFF -DFEATURE_systemsemaphore=OFF
  -DFEATURE_transposeproxymodel=OFF -DFEATURE_concatenatetablesproxymodel=OFF
  -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_toolbox=OFF
  -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_fontcombobox=OFF
  -DFEATURE_fontdialog=OFF -DFEATURE_colordialog=OFF -DFEATURE_filedialog=OFF
  -DFEATURE_wizard=OFF -DFEATURE_columnview=OFF -DFEATURE_undoview=OFF -DFEATURE_lcdnumber=OFF
  -DFEATURE_dial=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_syntaxhighlighter=OFF
  -DFEATURE_textbrowser=OFF -DFEATURE_splashscreen=OFF
  -DFEATURE_scroller=OFF -DFEATURE_datawidgetmapper=OFF
  -DFEATURE_errormessage=OFF -DFEATURE_progressdialog=OFF
  -DFEATURE_http=OFF -DFEATURE_networkproxy=OFF -DFEATURE_socks5=OFF -DFEATURE_udpsocket=OFF
  -DFEATURE_dnslookup=OFF -DFEATURE_networkdiskcache=OFF -DFEATURE_topleveldomain=OFF
  -DFEATURE_networklistmanager=OFF -DFEATURE_sspi=OFF -DFEATURE_sctp=OFF
  -DINPUT_ssl=no -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_openssl=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_doubleconversion=OFF
)
cache=${DUSKVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/duskvane}
qt_key=$( (printf '%s\n' "${qt_options[@]}"; cat cmake/mingw-w64-x86_64.cmake) | sha256sum | cut -c1-12)
qt_prefix=$cache/qt-$qt_version-mingw64-$qt_key

# A deb-src entry made from the machine's own deb entries, so that apt-get source
# reaches the same mirror; nothing of it is written into the repository.
ensure_deb_src() {
  if apt-get source --print-uris qt6-base >/dev/null 2>&1; then return 0; fi
  local out=/etc/apt/sources.list.d/duskvane-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$out"
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      >/etc/apt/sources.list.d/duskvane-deb-src.list
  else
    echo "duskvane: no Debian deb entry to make a deb-src entry from" >&2
    exit 1
  fi
  apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# Debian's qt6-base source, fetched once into the cache.
qt_source() {
  local dir=$cache/qt6-base-$qt_version-source
  if [ ! -f "$dir/.complete" ]; then
    ensure_deb_src
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq --download-only "qt6-base=$(apt-cache showsrc qt6-base |
        awk '/^Version: 6\.4\.2/ {print $2; exit}')" >&2 &&
      dpkg-source -x ./*.dsc src >&2)
    touch "$dir/.complete"
  fi
  echo "$dir/src"
}

qt() {
  if [ -f "$qt_prefix/.complete" ]; then echo "$qt_prefix"; return 0; fi
  deps
  local src work=$cache/qt-$qt_version-build-$qt_key
  src=$(qt_source)
  local start=$SECONDS
  # A build that was cut short (same version and options) goes on where it stopped.
  if [ ! -f "$work/.configured" ]; then
    rm -rf "$work" "$qt_prefix"
    mkdir -p "$work" "$qt_prefix"
    # The install remembers its toolchain file's path: keep the copy beside it.
    cp cmake/mingw-w64-x86_64.cmake "$qt_prefix/mingw-w64-x86_64.cmake"
    nice -n 10 cmake -S "$src" -B "$work" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/mingw-w64-x86_64.cmake" \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DCMAKE_INSTALL_PREFIX="$qt_prefix" "${qt_options[@]}" >&2
    touch "$work/.configured"
  fi
  nice -n 10 cmake --build "$work" -j"${DUSKVANE_JOBS:-2}" >&2
  cmake --install "$work" >&2
  echo "duskvane: Qt $qt_version for Windows built in $((SECONDS - start)) s: $qt_prefix" >&2
  touch "$qt_prefix/.complete"
  rm -rf "$work"
  echo "$qt_prefix"
}

jobs=${DUSKVANE_JOBS:-2}
ccache_flags=()
command -v ccache >/dev/null && ccache_flags=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# The build tools and the wine tests run on this machine: a small build of them in
# build-windows-host/ (render_icons makes the .ico; wine_tests drives duskvane.exe), or in
# the Linux build $DUSKVANE_HOST_BUILD when scripts/test.sh has made one already.
host=${DUSKVANE_HOST_BUILD:-build-windows-host}
host_tools() {
  cmake -S . -B "$host" -G Ninja -DDUSKVANE_BUILD_TESTS=ON -DDUSKVANE_WINDOWS_BUILD="$repo/build-windows" \
    $([ -n "${DUSKVANE_HOST_BUILD:-}" ] || echo "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUSKVANE_BUILD_BENCH=OFF") \
    "${ccache_flags[@]}" >/dev/null
  cmake --build "$host" -j"$jobs" --target "$@" >&2
}

build() {
  local qt_dir dir=${WINDOWS_BUILD_DIR:-build-windows}
  qt_dir=$(qt)
  host_tools render_icons
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt_dir/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DDUSKVANE_BUILD_TESTS="${DUSKVANE_WINDOWS_TESTS:-ON}" -DDUSKVANE_BUILD_BENCH=OFF \
    -DDUSKVANE_HOST_RENDER_ICONS="$repo/$host/data/render_icons" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$repo/tests/windows/wine-run.sh" \
    "${ccache_flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs" >&2
}

# What a Windows program of ours needs beside it to run from the build folder: Qt's and
# the compiler's DLLs, found through WINEPATH, and Qt's plugins.
mingw_runtime_dirs=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
wine_environment() {
  local qt_dir=$1 winepath=""
  for d in "$qt_dir/bin" "${mingw_runtime_dirs[@]}"; do winepath+="${winepath:+;}Z:${d//\//\\}"; done
  export WINEPATH=$winepath QT_PLUGIN_PATH="Z:${qt_dir//\//\\}\\plugins" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=" # no prompt for wine's .NET and HTML engines
}

# A private wine prefix, made once per test run (wineboot takes a few seconds), with
# fonts Qt can find: wine's own Tahoma and the Liberation faces.
make_prefix() {
  local prefix=$1
  WINEPREFIX=$prefix wineboot -i >/dev/null 2>&1
  WINEPREFIX=$prefix wineserver -w
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/tahoma*.ttf /usr/share/fonts/truetype/liberation/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
}

run_tests() {
  local qt_dir start=$SECONDS
  qt_dir=$(qt)
  build
  local made
  # The zip and the installer from this build: its program is the one a package build makes.
  made=$(WINDOWS_PACKAGE_BUILD=build-windows package)
  host_tools wine_tests
  wine_environment "$qt_dir"
  # (global: the exit trap needs them)
  scratch=$(mktemp -d /tmp/duskvane-wine-XXXXXX)
  xvfbs=()
  trap 'kill "${xvfbs[@]}" 2>/dev/null || true; for p in "$scratch"/desk*/prefix; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done; rm -rf "$scratch"' EXIT
  # Two desktops for the unit and widget suites, so that two suites run at once: each an
  # Xvfb of its own on the display number it picks, with a wine prefix of its own (focus,
  # the clipboard and wine's windows stay apart). Qt's offscreen platform has no fonts on
  # Windows, hence real desktops. The first one also serves the program's own cases.
  local desk
  for desk in desk0 desk1; do
    mkdir -p "$scratch/$desk"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/$desk/display" 2>"$scratch/$desk/xvfb.log" &
    xvfbs+=($!)
  done
  local waited=0
  until [ -s "$scratch/desk0/display" ] && [ -s "$scratch/desk1/display" ]; do
    kill -0 "${xvfbs[@]}" 2>/dev/null && [ $waited -lt 600 ] || { cat "$scratch"/desk*/xvfb.log >&2; exit 1; }
    sleep 0.1; waited=$((waited + 1))
  done
  local booting=()
  for desk in desk0 desk1; do
    DISPLAY=:$(cat "$scratch/$desk/display") make_prefix "$scratch/$desk/prefix" &
    booting+=($!)
  done
  wait "${booting[@]}"
  export WINEPREFIX=$scratch/desk0/prefix DISPLAY=:$(cat "$scratch/desk0/display")
  # tests/windows/wine-run.sh takes whichever desktop is free.
  (cd build-windows && DUSKVANE_WINE_DESKTOPS="$scratch/desk0 $scratch/desk1" ctest -j2 --output-on-failure)
  # The real program and its installer under wine, against Xorg's dummy driver.
  DUSKVANE_WINDOWS_ZIP=$(echo "$made" | sed -n 1p) DUSKVANE_WINDOWS_SETUP=$(echo "$made" | sed -n 2p) \
    "$host/tests/windows/wine_tests"
  echo "duskvane: Windows suites done in $((SECONDS - start)) s" >&2
}

# Qt's licence texts beside the install (the LGPL, and the GPL it builds on).
qt_licences() {
  local qt_dir=$1
  if [ ! -f "$qt_dir/LICENSES/LGPL-3.0-only.txt" ]; then
    local src
    src=$(qt_source)
    mkdir -p "$qt_dir/LICENSES"
    cp "$src/LICENSES/LGPL-3.0-only.txt" "$src/LICENSES/GPL-3.0-only.txt" "$qt_dir/LICENSES/"
    (cd "$src" && dpkg-parsechangelog -S Version) >"$qt_dir/LICENSES/debian-version"
  fi
}

# The portable folder: the program, the Qt DLLs and plugins it loads, the compiler's
# runtime, the licences; everything stripped. Every DLL any of them imports must be in
# the folder or be part of Windows.
stage_program() {
  local qt_dir=$1 build_dir=$2 stage=$3
  rm -rf "$stage" && mkdir -p "$stage/platforms" "$stage/styles" "$stage/licenses"
  cp "$build_dir/app/duskvane.exe" "$stage/"
  for m in Core Gui Widgets Network; do cp "$qt_dir/bin/Qt6$m.dll" "$stage/"; done
  cp "$qt_dir/plugins/platforms/qwindows.dll" "$stage/platforms/"
  cp "$qt_dir/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
  cp /usr/lib/gcc/x86_64-w64-mingw32/12-posix/{libstdc++-6,libgcc_s_seh-1}.dll /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$stage/"
  qt_licences "$qt_dir"
  sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
  sed 's/$/\r/' "$qt_dir/LICENSES/LGPL-3.0-only.txt" >"$stage/licenses/Qt-LGPL-3.0.txt"
  sed 's/$/\r/' "$qt_dir/LICENSES/GPL-3.0-only.txt" >"$stage/licenses/Qt-GPL-3.0.txt"
  printf '%s\r\n' \
    "Duskvane is free software under the GNU General Public License, version 3 or later (LICENSE.txt)." \
    "" \
    "It uses the Qt $qt_version libraries (Qt6Core, Qt6Gui, Qt6Widgets, Qt6Network and the plugins in" \
    "platforms\\ and styles\\) under the GNU Lesser General Public License, version 3 (licenses\\Qt-LGPL-3.0.txt," \
    "which builds on licenses\\Qt-GPL-3.0.txt). They are built unmodified from Debian's qt6-base source," \
    "version $(cat "$qt_dir/LICENSES/debian-version"), available from Debian's archive (apt-get source qt6-base)" \
    "and from qt.io; you may replace these DLLs with your own build of the same Qt version." \
    "" \
    "libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll are the GCC and mingw-w64 runtime," \
    "under the GCC Runtime Library Exception and the MIT/ZPL licences respectively." >"$stage/licenses/NOTICE.txt"
  find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  check_imports "$stage"
}

# Fails naming any DLL that a file of the folder imports and neither the folder nor
# Windows provides.
check_imports() {
  local stage=$1 missing=0 dll
  local system='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|ws2_32|winmm|imm32|uxtheme|dwmapi|version|netapi32|userenv|mpr|iphlpapi|dwrite|d2d1|d3d9|d3d11|dxgi|setupapi|shlwapi|wtsapi32|authz|secur32|crypt32|bcrypt|ncrypt|msvcrt|api-ms-win-.*|comctl32|winspool|dnsapi|shcore|cfgmgr32|rpcrt4|uiautomationcore|ntdll|winhttp|dxva2)\.dll$'
  while read -r dll; do
    if [ ! -f "$stage/$dll" ] && ! echo "${dll,,}" | grep -Eq "$system"; then
      echo "duskvane: $dll is imported but not shipped" >&2
      missing=1
    fi
  done < <(find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-objdump -p {} + |
           awk '/DLL Name:/ {print $3}' | sort -u)
  [ $missing -eq 0 ]
}

# The NSIS installer of a staged folder; the lists of what it installs and removes are
# written from the folder, so the uninstaller removes exactly what was installed.
make_installer() {
  local stage=$1 version=$2 ico=$3 out=$4 lists=$5
  # The installer's file lists, from the staged folder.
  mkdir -p "$lists"
  : >"$lists/install.nsh"
  : >"$lists/uninstall.nsh"
  local dir
  while read -r dir; do
    local win=${dir#.}
    win=${win//\//\\}
    printf 'SetOutPath "$INSTDIR%s"\n' "$win" >>"$lists/install.nsh"
    find "$stage/$dir" -maxdepth 1 -type f -printf '%f\n' | sort | while read -r f; do
      printf 'File "%s"\n' "$(cd "$stage/$dir" && pwd)/$f" >>"$lists/install.nsh"
      printf 'Delete "$INSTDIR%s\\%s"\n' "$win" "$f" >>"$lists/uninstall.nsh"
    done
  done < <(cd "$stage" && find . -type d | sort)
  printf 'SetOutPath "$INSTDIR"\n' >>"$lists/install.nsh"
  (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r dir; do
    dir=${dir#./}
    printf 'RMDir "$INSTDIR\\%s"\n' "${dir//\//\\}" >>"$lists/uninstall.nsh"
  done
  makensis -V2 -DVERSION="$version" -DOUTFILE="$(realpath -m "$out")" -DICON="$(realpath "$ico")" \
    -DLICENSE="$repo/LICENSE" -DINSTALL_LIST="$(realpath "$lists/install.nsh")" -DUNINSTALL_LIST="$(realpath "$lists/uninstall.nsh")" \
    data/windows/installer.nsi >&2
}

package() {
  deps
  local qt_dir version build_dir=${WINDOWS_PACKAGE_BUILD:-build-windows-package}
  qt_dir=$(qt)
  version=$(sed -n 's/^project(Duskvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  if [ -z "${WINDOWS_PACKAGE_BUILD:-}" ]; then
    WINDOWS_BUILD_DIR=$build_dir DUSKVANE_WINDOWS_TESTS=OFF build
  fi
  local name=duskvane-$version-windows-x64
  local stage=$build_dir/stage/$name
  stage_program "$qt_dir" "$build_dir" "$stage"
  mkdir -p dist
  rm -f "dist/$name.zip" "dist/$name-setup.exe"
  (cd "$build_dir/stage" && zip -q -9 -r "$repo/dist/$name.zip" "$name")

  make_installer "$stage" "$version" "$build_dir/app/duskvane.ico" "dist/$name-setup.exe" "$build_dir/nsis"
  ls -l "dist/$name.zip" "dist/$name-setup.exe" >&2
  echo "$repo/dist/$name.zip"
  echo "$repo/dist/$name-setup.exe"
}

case "$mode" in
  deps) deps ;;
  qt) qt ;;
  build) build ;;
  test) run_tests ;;
  package) package ;;
  *) echo "usage: scripts/windows.sh deps|qt|build|test|package" >&2; exit 2 ;;
esac
