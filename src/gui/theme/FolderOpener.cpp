#include "gui/theme/FolderOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include <utility>

namespace lumivo {

namespace {

UrlOpener& url_opener() {
    static UrlOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

UrlOpener set_url_opener(UrlOpener opener) {
    return std::exchange(url_opener(), std::move(opener));
}

bool open_folder(const QString& path) {
    // Qt takes '/' on every system; a path in Windows's separators becomes one in Qt's. (No folder
    // of a tool's place on Linux or macOS has a backslash in its name.)
    QString folder = QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
    QDir().mkpath(folder);
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).path();
        if (above == folder)
            return false;
        folder = above;
    }
    return url_opener()(QUrl::fromLocalFile(folder));
}

} // namespace lumivo
