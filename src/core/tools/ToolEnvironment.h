#pragma once

#include <QMap>
#include <QString>

namespace lumivo {

// A complete process environment, name to value. Names keep their case; on Windows the
// look-ups in build_env ignore it, as the system does.
using Environment = QMap<QString, QString>;

// The program's own environment as it is now.
Environment current_environment();

// The environment for scrcpy: `base` with ADB set to the located adb, both tool folders at the front
// of PATH (scrcpy's first) and, on macOS, scrcpy's lib folder at the front of DYLD_LIBRARY_PATH.
Environment build_env(const QString& adb_path, const QString& scrcpy_path,
                      const Environment& base = current_environment());

} // namespace lumivo
