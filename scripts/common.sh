# Shared by scripts/run, scripts/test, scripts/bench and scripts/screenshots: install, configure and
# build one preset. Usage: lumivo_build PRESET [TARGET...]
# Extra configure options go in the array lumivo_configure_args (e.g. -DLUMIVO_BUILD_BENCH=ON).
lumivo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lumivo_configure_args=()

lumivo_build() {
  local preset="$1"
  shift
  "$lumivo_root/scripts/install-deps"
  cd "$lumivo_root"
  cmake --preset "$preset" "${lumivo_configure_args[@]}" >/dev/null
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
  trap 'kill "$lumivo_xvfb_pid" 2>/dev/null || true; rm -rf "$lumivo_xvfb_dir"' EXIT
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
