#pragma once

#include "core/adb/AdbProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivo {

// Files that go to a phone's Download folder, as pure functions: which dropped files are apps, the
// sync protocol's listing of a folder, the names that never overwrite what is there, and the media
// scanner's command.

// Where sent files land: the shared storage's Download folder, which every file manager shows.
inline constexpr QByteArrayView DOWNLOAD_FOLDER = "/sdcard/Download";

// Whether a dropped path is an app to install (.apk, or a bundle: .apks, .xapk, .apkm) rather than a
// file to send; a folder never is.
bool is_app_package(const QString& path);
struct SplitFiles {
    QStringList packages; // to install
    QStringList others;   // to send
};
SplitFiles split_packages(const QStringList& paths);

// One entry of a sync LIST answer ("DENT": mode, size, time, name), or its end ("DONE").
struct SyncEntry {
    QString name;
    bool is_dir = false;
};
struct SyncDentRead {
    ReadProgress progress = ReadProgress::incomplete;
    bool done = false; // the listing's end; `entry` is empty
    SyncEntry entry;
    qsizetype consumed = 0;
    QString error; // malformed: why; or the device's FAIL message
};
QByteArray sync_list_request(const QByteArray& remote_dir);
SyncDentRead read_sync_dent(QByteArrayView buffer);

// The longest name of one file or folder, in bytes of UTF-8: Linux's limit, and the device's.
inline constexpr qsizetype REMOTE_NAME_BYTES = 255;

// What a dropped file or folder is called in the Download folder: the last segment of its cleaned
// path ("Photos/." is "Photos", "Photos/.." the folder above), never "." or "..", with no '/' or NUL,
// and at most REMOTE_NAME_BYTES, cut at a whole character. A drive's root, which has no name of its
// own, is "Files".
QString remote_name(const QString& local_path);
// What a card says was sent: the one item's remote name, or "N files".
QString sent_files_name(const QStringList& paths);

// The first of "name", "name (1).ext", "name (2).ext" … (for a folder "name (1)") that `taken` does not
// hold, never longer than REMOTE_NAME_BYTES (the stem is cut to make room for the number). `taken`
// holds lower-cased names: the shared storage compares names without case.
QString free_name(const QString& name, bool is_dir, const QSet<QString>& taken);

// Which names of a listing free_name() may need for `names`: those that start as one of them does,
// lower-cased. A folder of 200,000 names is read without keeping more than the few that can clash.
class ClashFilter {
public:
    explicit ClashFilter(const QStringList& names);
    bool may_clash(const QString& lowered) const;

private:
    QSet<QString> prefixes_;
    QList<qsizetype> lengths_;
};

// The device's command that tells the media scanner about a file or folder just sent, for exec:.
QByteArray media_scan_service(const QByteArray& remote_path);

} // namespace lumivo
