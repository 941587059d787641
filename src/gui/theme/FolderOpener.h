#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace lumivo {

// Shows a local folder in the system's file manager. The folder is made first when it is missing (it
// is where the user is asked to put a tool); where it cannot be made, the nearest folder above it that
// exists opens instead. False when nothing could be opened.
bool open_folder(const QString& path);

// How a URL is handed to the desktop: QDesktopServices::openUrl, unless a test put its own in place.
// Returns the one it replaces.
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener set_url_opener(UrlOpener opener);

} // namespace lumivo
