#include "core/tools/ToolLayout.h"

namespace lumivo {

namespace {
bool is_linux(const Host& host) {
    return host.system == u"Linux";
}
} // namespace

ToolSearch tool_search(const Host& host) {
    if (host.is_windows() || host.is_darwin())
        return ToolSearch::tools_folder;
    if (is_linux(host))
        return ToolSearch::tools_folder_then_path;
    return ToolSearch::nowhere;
}

QStringList tool_layout(BundledTool tool, const Host& host) {
    const bool adb = tool == BundledTool::adb;
    if (host.is_windows())
        return {QStringLiteral("windows"), QStringLiteral("scrcpy"),
                adb ? QStringLiteral("adb.exe") : QStringLiteral("scrcpy.exe")};
    // scrcpy's Linux release carries adb beside scrcpy, as its Windows release does.
    if (is_linux(host))
        return {QStringLiteral("linux"), QStringLiteral("scrcpy"),
                adb ? QStringLiteral("adb") : QStringLiteral("scrcpy")};
    if (adb)
        return {QStringLiteral("macos"), QStringLiteral("platform-tools"), QStringLiteral("adb")};
    return {QStringLiteral("macos"), QStringLiteral("scrcpy"), QStringLiteral("scrcpy")};
}

QString expected_tool_location(BundledTool tool, const Host& host) {
    return host.join(QStringList{TOOLS_FOLDER} + tool_layout(tool, host));
}

ToolPlace tool_place(BundledTool tool, const Host& host) {
    const QStringList layout = tool_layout(tool, host);
    const ToolSearch search = tool_search(host);
    const QString folder = host.join(QStringList{host.tools_dir()} + layout.first(layout.size() - 1));
    return {expected_tool_location(tool, host),
            search == ToolSearch::tools_folder_then_path,
            host.join({folder, layout.last()}),
            folder,
            layout.last(),
            search != ToolSearch::nowhere};
}

} // namespace lumivo
