#pragma once

#include <QStringList>

class QMimeData;

namespace lumivo {

// The local files a drag carries (file URLs only: a web link or text is not a file to install).
// Empty when it carries none, and then a drop is not taken.
QStringList dropped_local_files(const QMimeData* data);

} // namespace lumivo
