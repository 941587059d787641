#pragma once

#include "core/tools/Host.h"

#include <QString>
#include <QStringList>

namespace lumivo {

enum class BundledTool { adb, scrcpy };

// The folder in the resource directory that holds the tools.
inline const QString TOOLS_FOLDER = QStringLiteral("tools");

// Where the locator looks for the tools on a host.
enum class ToolSearch {
    // A system Lumivo has no layout for (FreeBSD, say): nothing is looked for.
    nowhere,
    // Windows and macOS: the tools folder alone.
    tools_folder,
    // Linux: the tools folder first, then PATH, where distributions install their adb and scrcpy.
    tools_folder_then_path,
};
ToolSearch tool_search(const Host& host);

// Where a tool lies inside the tools folder, as path components: on Windows both come with scrcpy's
// release ("windows", "scrcpy", "adb.exe" or "scrcpy.exe"), and so on Linux ("linux", "scrcpy", "adb"
// or "scrcpy"); on macOS, and on any system without a layout of its own, Android's platform tools
// beside scrcpy's release ("macos", "platform-tools", "adb" or "macos", "scrcpy", "scrcpy").
// The last component is also the name looked up on PATH.
QStringList tool_layout(BundledTool tool, const Host& host);

// The tool's place relative to the resource directory, in the host's separators, as the user is told
// where to put it: tools\windows\scrcpy\adb.exe, tools/macos/platform-tools/adb, tools/linux/scrcpy/adb.
QString expected_tool_location(BundledTool tool, const Host& host);

// Where the locator looks for a tool, as the user is told when it is missing: its place in the tools
// folder (expected_tool_location) and whether PATH is searched after it.
struct ToolPlace {
    QString in_tools_folder;
    bool on_path = false;
    // The same place as a full path, and the folder that holds it, in the host's separators: a user who
    // started the program from a menu knows no folder that the relative one could start from.
    QString full_path;
    QString folder;
    // The file name looked up on PATH (and in the folder).
    QString file_name;
    // False on a system Lumivo has no layout for: nothing is looked for there.
    bool searched = true;

    bool operator==(const ToolPlace&) const = default;
};
ToolPlace tool_place(BundledTool tool, const Host& host);

} // namespace lumivo
