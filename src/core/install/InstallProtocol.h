#pragma once

#include "core/adb/AdbProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace lumivo {

// How an APK reaches a device's package manager, as pure functions over bytes. The forms are those of
// adb's own client (client/adb_install.cpp), so that a device sees what `adb install` would send it.

// Which way a device takes an install, from its features (host-serial:SERIAL:features).
enum class InstallRoute {
    abb_exec, // Android 10 and later: the package service through the binder bridge, arguments split by NULs
    cmd,      // Android 7 to 9: `cmd package` through exec:, which streams a file from standard input
    legacy, // older: no `cmd`, so the file goes to /data/local/tmp by the sync protocol and `pm` installs it
};
InstallRoute install_route(QByteArrayView features);

// Every install replaces an app already there ("-r"), and none ever allows a downgrade ("-d"): the
// package manager's refusal says why, and the user decides.
//
// One APK streamed in one connection: `exec:cmd package 'install' '-r' -S SIZE`, or on abb_exec
// `abb_exec:package\0install\0-r\0-S\0SIZE`. Not for the legacy route.
QByteArray single_install_service(InstallRoute route, qint64 size);
// A split set in a session: install-create with the total size, install-write per file (its bytes
// follow on the same connection), then install-commit, or install-abandon on any failure. On the
// legacy route these go to `exec:pm`, as adb does for devices without `cmd` (Android 5 and 6).
QByteArray install_create_service(InstallRoute route, qint64 total);
QByteArray install_write_service(InstallRoute route, qint64 size, const QByteArray& session,
                                 const QByteArray& name);
QByteArray install_commit_service(InstallRoute route, const QByteArray& session);
QByteArray install_abandon_service(InstallRoute route, const QByteArray& session);
// The session number of "Success: created install session [1234]", or no value.
std::optional<QByteArray> parse_session_id(QByteArrayView answer);
// A name for a file inside a session: the package manager keeps it as a file name, and exec: passes it
// through the device's shell, so only letters, digits, '.', '_' and '-' stay; `index` keeps names apart.
QByteArray session_file_name(int index, const QString& local_path);

// The argument quoted for the device's shell, as adb quotes: in single quotes, a quote as '\''.
QByteArray shell_quote(QByteArrayView argument);
// The legacy route's commands on the pushed copy (a fixed name of ours, never the user's file name).
QByteArray legacy_install_command(const QByteArray& remote_path);
QByteArray legacy_remove_command(const QByteArray& remote_path);
// Where the legacy route puts a copy: /data/local/tmp is writable by the shell user on every release.
QByteArray legacy_remote_path(quint64 unique);

// The sync protocol (adb's SYNC.TXT, file_sync_protocol.h): eight-byte requests, four letters and a
// little-endian number, and "SEND" followed by "PATH,MODE" with the mode in decimal. The file follows in
// DATA chunks of at most 64 KiB, then DONE carries its modification time; the device answers OKAY, or
// FAIL with a message, and QUIT ends the sync session.
inline constexpr qsizetype SYNC_DATA_LIMIT = 64 * 1024;
inline constexpr qsizetype SYNC_PATH_LIMIT = 1024;
QByteArray sync_request(QByteArrayView id, quint32 number);
// SEND's request with its path and mode (a regular file, 0644), or no value for a path adbd refuses.
std::optional<QByteArray> sync_send(const QByteArray& remote_path);
struct SyncStatus {
    ReadProgress progress = ReadProgress::incomplete;
    bool okay = false;
    QString message; // FAIL's
    qsizetype consumed = 0;
    QString error;
};
SyncStatus read_sync_status(QByteArrayView buffer);

} // namespace lumivo
