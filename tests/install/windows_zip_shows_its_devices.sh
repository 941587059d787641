#!/usr/bin/env bash
# Makes the zip users download from this build, unpacks it into a fresh Wine prefix and starts it.
# Usage: windows_zip_shows_its_devices.sh SOURCE_DIR BUILD_DIR FAKE_ADB FAKE_SCRCPY
set -euo pipefail
zip=$("$1/scripts/make-windows-zip" "$2" "$2/dist")
exec "$1/scripts/try-windows-zip" "$zip" "$3" "$4"
