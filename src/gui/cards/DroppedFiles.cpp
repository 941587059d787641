#include "gui/cards/DroppedFiles.h"

#include <QMimeData>
#include <QUrl>

namespace lumivo {

QStringList dropped_local_files(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        files.append(url.toLocalFile());
    }
    return files;
}

} // namespace lumivo
