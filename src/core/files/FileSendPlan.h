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

// The first of "name", "name (1).ext", "name (2).ext" … (for a folder "name (1)") that `taken` does not
// hold. `taken` holds lower-cased names: the shared storage compares names without case.
QString free_name(const QString& name, bool is_dir, const QSet<QString>& taken);

// The device's command that tells the media scanner about a file or folder just sent, for exec:.
QByteArray media_scan_service(const QByteArray& remote_path);

} // namespace lumivo
