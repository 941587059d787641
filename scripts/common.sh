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
