#include "core/files/FileSendPlan.h"

#include "core/devices/DisplayText.h"
#include "core/install/InstallProtocol.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtEndian>

namespace lumivo {

namespace {

constexpr qsizetype DENT_HEADER = 20; // id, mode, size, time, name length
constexpr quint32 MODE_TYPE = 0170000;
constexpr quint32 MODE_DIR = 0040000;
// Linux's own limit for one name; a longer one is no directory entry.
constexpr quint32 NAME_LIMIT = 255;

} // namespace

bool is_app_package(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    const QString suffix = info.suffix().toLower();
    return suffix == u"apk" || suffix == u"apks" || suffix == u"xapk" || suffix == u"apkm";
}

SplitFiles split_packages(const QStringList& paths) {
    SplitFiles split;
    for (const QString& path : paths)
        (is_app_package(path) ? split.packages : split.others).append(path);
    return split;
}

QByteArray sync_list_request(const QByteArray& remote_dir) {
    return sync_request("LIST", static_cast<quint32>(remote_dir.size())) + remote_dir;
}

SyncDentRead read_sync_dent(QByteArrayView buffer) {
    SyncDentRead read;
    if (buffer.size() < 4)
        return read;
    const QByteArrayView id = buffer.first(4);
    if (id == "FAIL") {
        const SyncStatus status = read_sync_status(buffer);
        read.progress = status.progress;
        read.consumed = status.consumed;
        read.error = status.progress == ReadProgress::complete ? status.message : status.error;
        if (read.progress == ReadProgress::complete)
            read.progress = ReadProgress::malformed; // a refusal ends the listing as badly as garbage
        return read;
    }
    if (id != "DENT" && id != "DONE") {
        read.progress = ReadProgress::malformed;
        read.error = QStringLiteral("a listing entry that is neither DENT nor DONE");
        return read;
    }
    if (buffer.size() < DENT_HEADER)
        return read;
    const quint32 mode = qFromLittleEndian<quint32>(buffer.data() + 4);
    const quint32 length = qFromLittleEndian<quint32>(buffer.data() + 16);
    if (id == "DONE") {
        read.progress = ReadProgress::complete;
        read.done = true;
        read.consumed = DENT_HEADER;
        return read;
    }
    if (length > NAME_LIMIT) {
        read.progress = ReadProgress::malformed;
        read.error = QStringLiteral("a listing entry with a name of %1 bytes").arg(length);
        return read;
    }
    if (buffer.size() < DENT_HEADER + qsizetype(length))
        return read;
    read.progress = ReadProgress::complete;
    read.entry.name = QString::fromUtf8(buffer.sliced(DENT_HEADER, length));
    read.entry.is_dir = (mode & MODE_TYPE) == MODE_DIR;
    read.consumed = DENT_HEADER + length;
    return read;
}

QString remote_name(const QString& local_path) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(local_path));
    QString name = clean.section(u'/', -1);
    name.replace(QChar(u'\0'), u'_');
    name = cut_to_utf8(name, REMOTE_NAME_BYTES);
    if (name.isEmpty() || name == u"." || name == u".." || name.endsWith(u':'))
        return QStringLiteral("Files"); // "/", "C:/", or a path that climbs above where it started
    return name;
}

QString sent_files_name(const QStringList& paths) {
    return paths.size() == 1 ? remote_name(paths.first()) : QStringLiteral("%1 files").arg(paths.size());
}

QString free_name(const QString& name, bool is_dir, const QSet<QString>& taken) {
    if (!taken.contains(name.toLower()))
        return name;
    // "photo.jpg" → "photo (1).jpg"; a folder, or a name whose only dot leads (".nomedia"), keeps it whole.
    const qsizetype dot = is_dir ? -1 : name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString number = QStringLiteral(" (%1)").arg(n) + suffix;
        const QString candidate = cut_to_utf8(stem, REMOTE_NAME_BYTES - number.toUtf8().size()) + number;
        if (!taken.contains(candidate.toLower()))
            return candidate;
    }
}

ClashFilter::ClashFilter(const QStringList& names) {
    // A name's first characters begin every name free_name() may give it: the stem is cut only near
    // 255 bytes, far beyond these.
    constexpr qsizetype PREFIX = 16;
    for (const QString& name : names) {
        // The stem, as free_name() keeps it; for a folder, whose name is kept whole, a start of it.
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString prefix = (dot > 0 ? name.left(dot) : name).toLower().left(PREFIX);
        prefixes_.insert(prefix);
        if (!lengths_.contains(prefix.size()))
            lengths_.append(prefix.size());
    }
}

bool ClashFilter::may_clash(const QString& lowered) const {
    for (const qsizetype length : lengths_) {
        if (lowered.size() >= length && prefixes_.contains(lowered.left(length)))
            return true;
    }
    return false;
}

QByteArray media_scan_service(const QByteArray& remote_path) {
    // The scan broadcast is deprecated for apps but the media provider still serves it, also from the
    // shell; its scanner since Android 10 walks a folder whole. Android 11 and later also scan what is
    // written through /sdcard as it closes, so this mostly serves older releases.
    const QByteArray uri = QUrl::fromLocalFile(QString::fromUtf8(remote_path)).toEncoded();
    return "exec:am broadcast -a android.intent.action.MEDIA_SCANNER_SCAN_FILE -d " + shell_quote(uri);
}

} // namespace lumivo
