#include "core/tools/Host.h"

#include <QDir>
#include <QSysInfo>

#include <mutex>

namespace lumivo {

namespace {
std::mutex host_mutex;
Host& host_slot() {
    static Host h{QStringLiteral("Linux"), QDir::currentPath()};
    return h;
}
} // namespace

Host host() {
    std::lock_guard lock(host_mutex);
    return host_slot();
}

void set_host(const Host& h) {
    std::lock_guard lock(host_mutex);
    host_slot() = h;
}

QString Host::dir_part(const QString& path) const {
    qsizetype cut = path.lastIndexOf(dir_separator());
    if (is_windows())
        cut = std::max(cut, path.lastIndexOf(QLatin1Char('/')));
    if (cut < 0)
        return QString();
    if (cut == 0)
        return path.left(1);
    return path.left(cut);
}

QString Host::system_name(const QString& kernel_type) {
    if (kernel_type == u"winnt")
        return WINDOWS;
    if (kernel_type == u"darwin")
        return DARWIN;
    if (kernel_type.isEmpty())
        return QString();
    if (kernel_type == u"freebsd")
        return QStringLiteral("FreeBSD");
    return kernel_type.left(1).toUpper() + kernel_type.mid(1);
}

QString Host::resource_dir(const QString& application_dir) {
    // Inside a macOS bundle the executable sits in Contents/MacOS; data files go to Contents/Resources.
    const QString dir = QDir::cleanPath(QDir(application_dir).absolutePath());
    if (dir.endsWith(u".app/Contents/MacOS"))
        return QDir::cleanPath(dir + QStringLiteral("/../Resources"));
    return dir;
}

Host Host::detect(const QString& application_dir) {
    Host h{system_name(QSysInfo::kernelType()), resource_dir(application_dir)};
    if (h.is_windows())
        h.script_dir = QDir::toNativeSeparators(h.script_dir);
    return h;
}

} // namespace lumivo
