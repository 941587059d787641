#pragma once

#include "core/tools/ToolEnvironment.h"

#include <QtGlobal>

namespace lumivo {

inline constexpr quint16 ADB_DEFAULT_PORT = 5037;

// The port of the adb server that adb itself, and scrcpy, would use with this environment:
// ANDROID_ADB_SERVER_PORT when it holds a port number, 5037 otherwise.
quint16 adb_server_port(const Environment& environment);

} // namespace lumivo
