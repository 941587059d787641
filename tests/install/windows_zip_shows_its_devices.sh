#!/usr/bin/env bash
# Makes the zip users download from this build, unpacks it into a fresh Wine prefix and starts it.
# Usage: windows_zip_shows_its_devices.sh SOURCE_DIR BUILD_DIR FAKE_ADB FAKE_SCRCPY FAKE_ADB_SERVER
set -euo pipefail
# Wine shows the zip this machine's fonts: worth something only with a bitmap-only colour font among them,
# the kind that Qt for Windows is patched for.
if [ -z "$(fc-list ':color=True:outline=False' family)" ]; then
  echo "no bitmap-only colour font installed (scripts/install-deps installs fonts-noto-color-emoji)" >&2
  exit 1
fi
zip=$("$1/scripts/make-windows-zip" "$2" "$2/dist")
exec "$1/scripts/try-windows-zip" "$zip" "$3" "$4" "$5"
