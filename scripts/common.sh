# Shared by scripts/run, scripts/test and scripts/bench: install, configure and build one preset.
# Usage: lumivo_build PRESET [TARGET...]
lumivo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

lumivo_build() {
  local preset="$1"
  shift
  "$lumivo_root/scripts/install-deps"
  cd "$lumivo_root"
  cmake --preset "$preset" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}
