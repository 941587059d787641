# Shared by scripts/run, scripts/test, scripts/bench and scripts/screenshots: install, configure and
# build one preset. Usage: lumivo_build PRESET [TARGET...]
# Extra configure options go in the array lumivo_configure_args (e.g. -DLUMIVO_BUILD_BENCH=ON).
lumivo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lumivo_configure_args=()

# Clean-up steps run when the calling script exits, the last registered first.
lumivo_cleanups=()
lumivo_at_exit() {
  lumivo_cleanups=("$1" "${lumivo_cleanups[@]}")
  trap 'for c in "${lumivo_cleanups[@]}"; do eval "$c"; done' EXIT
}

# One short line on what the calling script does next, named after it ("run: building lumivo").
lumivo_say() {
  echo "$(basename "$0"): $*"
}

# Runs scripts/install-deps [SET] at most once per invocation of the calling script. Every set includes
# the packages of the plain one, so once any set is installed, a plain call (lumivo_build's) has
# nothing left to do.
lumivo_deps_done=()
lumivo_install_deps() {
  local set="${1:-}" done
  for done in "${lumivo_deps_done[@]}"; do
    if [ -z "$set" ] || [ "$done" = "$set" ]; then return 0; fi
  done
  lumivo_say "checking Debian's packages (scripts/install-deps${set:+ $set})"
  "$lumivo_root/scripts/install-deps" ${set:+"$set"}
  lumivo_deps_done+=("$set")
}

lumivo_build() {
  local preset="$1"
  shift
  if [ "$preset" = windows ]; then
    lumivo_install_deps windows
    lumivo_qt_windows
    lumivo_qrcodegen_windows
    lumivo_libzip_windows
  else
    lumivo_install_deps
  fi
  cd "$lumivo_root"
  lumivo_say "configuring build/$preset (cmake --preset $preset)"
  cmake --preset "$preset" "${lumivo_configure_args[@]}" >/dev/null
  lumivo_say "building ${*:-everything} in build/$preset"
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}

# Starts a private Xvfb of the given size (e.g. 1280x1024) for the rest of the calling script: exports
# DISPLAY and a private XDG_RUNTIME_DIR, unsets QT_QPA_PLATFORM, and stops the server on exit.
lumivo_xvfb() {
  lumivo_xvfb_dir="$(mktemp -d)"
  # Xvfb names its display on descriptor 3 once it accepts clients.
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$lumivo_xvfb_dir/display" 2>"$lumivo_xvfb_dir/log" &
  lumivo_xvfb_pid=$!
  lumivo_at_exit 'kill "$lumivo_xvfb_pid" 2>/dev/null || true; rm -rf "$lumivo_xvfb_dir"'
  for _ in $(seq 100); do [ -s "$lumivo_xvfb_dir/display" ] && break; sleep 0.1; done
  if [ ! -s "$lumivo_xvfb_dir/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$lumivo_xvfb_dir/log" >&2
    return 1
  fi
  export DISPLAY=":$(cat "$lumivo_xvfb_dir/display")"
  export XDG_RUNTIME_DIR="$lumivo_xvfb_dir/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
}

# Exports LUMIVO_QT_WINDOWS_PREFIX: Qt for Windows (mingw-w64), kept outside the tree in
# ${XDG_CACHE_HOME:-~/.cache}/lumivo. Unpacked from the archive that LUMIVO_QT_WINDOWS_ARCHIVE names (by
# default the shared one beside the repository, when it is there), or built from Debian's own source by
# scripts/build-qt-windows when there is none (about 40 minutes).
# A stamp beside the unpacked Qt says where it came from: the archive's checksum, or the checksum of the
# recipe (build script and patches). Whatever else it says, the Qt is stale and made again: an archive
# rebuilt with a patch, or a patch added to the recipe, reaches every cache by itself.
lumivo_qt_windows() {
  local cache="${XDG_CACHE_HOME:-$HOME/.cache}/lumivo"
  local name=qt6-base-6.4.2-mingw-x64
  local archive="${LUMIVO_QT_WINDOWS_ARCHIVE:-}"
  if [ -z "$archive" ] && [ -f "$lumivo_root/../shared/windows/$name.tar.xz" ]; then
    archive="$lumivo_root/../shared/windows/$name.tar.xz"
  fi
  mkdir -p "$cache"
  local want
  if [ -n "$archive" ]; then
    want="archive $(sha256sum "$archive" | cut -d' ' -f1)"
  else
    want="source $(cat "$lumivo_root/scripts/build-qt-windows" "$lumivo_root"/scripts/patches/qt-*.patch |
      sha256sum | cut -d' ' -f1)"
  fi
  local have
  have="$(cat "$cache/$name.from" 2>/dev/null || true)"
  # Stamps written before the stamp named its kind hold an archive's bare checksum.
  case "$have" in archive\ * | source\ *) ;; ?*) have="archive $have" ;; esac
  # With no archive at hand (a clone with nothing beside it), a Qt unpacked from the archive before
  # is kept: the archive carries the same patch, and building from source takes most of an hour.
  if [ -z "$archive" ] && [ -d "$cache/$name" ] && [ "${have%% *}" = archive ]; then
    want="$have"
  fi
  if [ "$have" != "$want" ]; then
    rm -rf "${cache:?}/$name" "$cache/$name.from"
    if [ -n "$archive" ]; then
      echo "Unpacking Qt for Windows from $archive"
      tar -C "$cache" -xJf "$archive"
    else
      echo "Building Qt for Windows from Debian's source into $cache/$name (about 40 minutes)"
      "$lumivo_root/scripts/build-qt-windows" "$cache/$name" "$cache/build"
    fi
    echo "$want" >"$cache/$name.from"
  fi
  export LUMIVO_QT_WINDOWS_PREFIX="$cache/$name"
}

# Exports VARIABLE as the prefix of a static library for Windows (mingw-w64) that the windows preset
# links, built from Debian's source by SCRIPT (scripts/build-*-windows PREFIX WORKDIR) into
# ${XDG_CACHE_HOME:-~/.cache}/lumivo/NAME. A stamp beside it holds the checksum of the build script: a
# changed recipe, or a prefix without ARTEFACT in it, builds it again.
# Usage: lumivo_windows_library VARIABLE NAME SCRIPT ARTEFACT WHAT (WHAT: the library in the message)
lumivo_windows_library() {
  local variable=$1 name=$2 script="$lumivo_root/scripts/$3" artefact=$4 what=$5
  local cache="${XDG_CACHE_HOME:-$HOME/.cache}/lumivo"
  local want have
  want="source $(sha256sum "$script" | cut -d' ' -f1)"
  have="$(cat "$cache/$name.from" 2>/dev/null || true)"
  if [ "$have" != "$want" ] || [ ! -f "$cache/$name/$artefact" ]; then
    rm -rf "${cache:?}/$name" "$cache/$name.from"
    mkdir -p "$cache"
    echo "Building $what for Windows from Debian's source into $cache/$name"
    "$script" "$cache/$name" "$cache/build-${name%%-*}"
    echo "$want" >"$cache/$name.from"
  fi
  export "$variable=$cache/$name"
}

# The QR Code generator (C++, static): seconds to build.
lumivo_qrcodegen_windows() {
  lumivo_windows_library LUMIVO_QRCODEGEN_WINDOWS_PREFIX qrcodegen-1.8.0-mingw-x64 build-qrcodegen-windows \
    lib/libqrcodegencpp.a "the QR Code generator"
}

# libzip (static, over the static zlib of Debian's libz-mingw-w64-dev): a few minutes to build.
lumivo_libzip_windows() {
  lumivo_windows_library LUMIVO_LIBZIP_WINDOWS_PREFIX libzip-1.7.3-mingw-x64 build-libzip-windows lib/libzip.a libzip
}

# A private Wine prefix for the rest of the calling script (exports WINEPREFIX); every Wine process
# in it is ended on exit, since an orphaned one can hold a pipeline open for minutes.
lumivo_wine_prefix() {
  lumivo_wine_dir="$(mktemp -d)"
  export WINEPREFIX="$lumivo_wine_dir/prefix" WINEDEBUG=-all WINEARCH=win64
  lumivo_at_exit 'timeout 30 wineserver -k 2>/dev/null || true; rm -rf "$lumivo_wine_dir"'
  # Created once here rather than by two tests at once; Mono and Gecko are neither needed nor reachable.
  WINEDLLOVERRIDES="mscoree=;mshtml=" timeout 180 wineboot -i >/dev/null 2>&1 || {
    echo "could not create a Wine prefix" >&2
    return 1
  }
  timeout 60 wineserver -w || true
  # Wine hands Windows programs none of our QT_* variables; those of the prefix's own environment
  # reach them. Tests draw offscreen (a test may still choose its own platform).
  WINEDEBUG=-all timeout 60 wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1 || true
  WINEDEBUG=-all timeout 60 wine reg add 'HKCU\Environment' /v QT_LOGGING_RULES /d 'qt.qpa.*=false' /f >/dev/null 2>&1 || true
  timeout 60 wineserver -w || true
  # One server for the whole run, started here with no pipe of ours, so that no test's Wine
  # process starts one that inherits that test's output and keeps it open.
  wineserver -p </dev/null >/dev/null 2>&1 || true
}

# Writes the answers of three devices into DIR, in the fake adb server's (and fake adb's) file format:
# two ready phones, one with a low battery, and one that has not allowed USB debugging.
lumivo_three_devices() {
  local answers=$1
  mkdir -p "$answers"
  printf 'List of devices attached\nR58M20 device usb:1-1\nHT7A1 device usb:1-2\nLOCKED9 unauthorized usb:1-3\n' \
    >"$answers/devices_-l"
  local serial model maker version size battery q
  while read -r serial model maker version size battery; do
    q="$answers/-s_${serial}_shell_"
    printf '%s\n' "${model//_/ }" >"${q}getprop_ro.product.model"
    printf '%s\n' "$maker" >"${q}getprop_ro.product.manufacturer"
    printf '%s\n' "$version" >"${q}getprop_ro.build.version.release"
    printf 'Physical size: %s\n' "$size" >"${q}wm_size"
    printf 'level: %s\n' "$battery" >"${q}dumpsys_battery"
  done <<DEVICES
R58M20 SM-S918B samsung 14 1440x3088 82
HT7A1 Pixel_7 Google 13 1080x2400 12
DEVICES
}

# Waits up to a minute for Lumivo's window on the X server in DISPLAY to show device cards, and sets
# lumivo_window to its id (empty when it never did). The cards' icon tiles are drawn in #00A86E, about
# 2000 pixels each; a focused button's or card's border has that colour too, but far fewer pixels, so
# at least two tiles' worth is asked for. Gives up early when the process PID has ended.
lumivo_wait_for_cards() {
  local pid=$1
  lumivo_window=""
  local window pixels
  for _ in $(seq 120); do
    kill -0 "$pid" 2>/dev/null || return 0
    # The tree may change while it is read (BadWindow): also a "not yet".
    window=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Lumivo & APK Installer".*/\1/p' |
      head -1) || window=""
    if [ -n "$window" ]; then
      # A window not yet viewable cannot be read (BadMatch): not yet either.
      pixels=$(xwd -id "$window" -silent 2>/dev/null | convert xwd:- -format %c histogram:info:- 2>/dev/null |
        awk 'toupper($0) ~ /#00A86E/ { n += $1 } END { print n + 0 }') || pixels=0
      if [ "${pixels:-0}" -ge 4000 ]; then
        lumivo_window=$window
        return 0
      fi
    fi
    sleep 0.5
  done
}

# Prints a TCP port on 127.0.0.1 that nothing listens on now.
lumivo_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Saves a picture of the X window WINDOW as FILE (PNG).
lumivo_shoot() {
  xwd -id "$1" -silent | convert xwd:- "$2"
  echo "saved $2"
}
