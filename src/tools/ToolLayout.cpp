#include "tools/ToolLayout.h"

namespace lumivo {

QStringList tool_layout(BundledTool tool, const Host& host) {
    const bool adb = tool == BundledTool::adb;
    if (host.is_windows())
        return {QStringLiteral("windows"), QStringLiteral("scrcpy"),
                adb ? QStringLiteral("adb.exe") : QStringLiteral("scrcpy.exe")};
    if (adb)
        return {QStringLiteral("macos"), QStringLiteral("platform-tools"), QStringLiteral("adb")};
    return {QStringLiteral("macos"), QStringLiteral("scrcpy"), QStringLiteral("scrcpy")};
}

QString expected_tool_location(BundledTool tool, const Host& host) {
    return host.join(QStringList{TOOLS_FOLDER} + tool_layout(tool, host));
}

} // namespace lumivo
