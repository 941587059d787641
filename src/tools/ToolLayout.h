#pragma once

#include "tools/Host.h"

#include <QString>
#include <QStringList>

namespace lumivo {

enum class BundledTool { adb, scrcpy };

// The folder in the resource directory that holds the tools.
inline const QString TOOLS_FOLDER = QStringLiteral("tools");

// Where a tool lies inside the tools folder, as path components: on Windows both come with scrcpy's
// release ("windows", "scrcpy", "adb.exe" or "scrcpy.exe"); on any other system the macOS layout,
// Android's platform tools beside scrcpy's release ("macos", "platform-tools", "adb" or "macos",
// "scrcpy", "scrcpy").
QStringList tool_layout(BundledTool tool, const Host& host);

// The tool's place relative to the resource directory, in the host's separators, as the user is told
// where to put it: tools\windows\scrcpy\adb.exe, tools/macos/platform-tools/adb.
QString expected_tool_location(BundledTool tool, const Host& host);

} // namespace lumivo
