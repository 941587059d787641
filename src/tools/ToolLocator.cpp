#include "tools/ToolLocator.h"

#include "tools/Host.h"
#include "tools/ToolLayout.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace lumivo {

namespace {

std::optional<QString> find_tool(BundledTool tool) {
    const Host h = host();
    if (!h.is_windows() && !h.is_darwin())
        return std::nullopt;
    const QStringList parts = QStringList{h.tools_dir()} + tool_layout(tool, h);
    const QString path = h.join(parts);
    if (!QFileInfo(path).isFile()) // follows links; a directory or an unreadable path is not found
        return std::nullopt;
    if (h.is_darwin())
        _ensure_executable(path);
    return path;
}

} // namespace

std::optional<QString> _find_bundled_adb() {
    return find_tool(BundledTool::adb);
}
std::optional<QString> _find_bundled_scrcpy() {
    return find_tool(BundledTool::scrcpy);
}

bool _ensure_executable(const QString& path) {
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
