#include "core/tools/ToolLocator.h"

#include "core/tools/Host.h"
#include "core/tools/ToolLayout.h"

#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace lumivo {

namespace {

std::optional<QString> find_tool(BundledTool tool) {
    const Host h = host();
    const ToolSearch search = tool_search(h);
    if (search == ToolSearch::nowhere)
        return std::nullopt;
    const QStringList layout = tool_layout(tool, h);
    const QString path = h.join(QStringList{h.tools_dir()} + layout);
    if (QFileInfo(path).isFile()) { // follows links; a directory or an unreadable path is not found
        // An archive unpacked by a tool that drops file modes leaves the tools without the execute bit.
        if (!h.is_windows())
            make_executable(path);
        return path;
    }
    if (search == ToolSearch::tools_folder_then_path) {
        // Only an executable file counts, and its mode is left alone: PATH holds the system's programs.
        const QString found = QStandardPaths::findExecutable(layout.last());
        if (!found.isEmpty())
            return found;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> find_bundled_adb() {
    return find_tool(BundledTool::adb);
}
std::optional<QString> find_bundled_scrcpy() {
    return find_tool(BundledTool::scrcpy);
}

bool make_executable(const QString& path) {
#ifdef Q_OS_UNIX
    // stat/chmod rather than QFile::setPermissions, which rewrites the whole mode and would drop
    // the set-user-ID, set-group-ID and sticky bits.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    if (st.st_mode & S_IXUSR)
        return true;
    const mode_t wanted = (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH;
    return ::chmod(native.constData(), wanted) == 0;
#else
    QFile file(path);
    const auto perms = file.permissions();
    if (perms & QFileDevice::ExeOwner)
        return true;
    return file.setPermissions(perms | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                               QFileDevice::ExeOther);
#endif
}

} // namespace lumivo
