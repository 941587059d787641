#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumivo {

// adb's versions as host:version numbers them: 41 for "1.0.41". An adb client ends a server whose
// number differs from its own and starts its own, which drops every other program's connections.

// The number in `adb version`'s first line ("Android Debug Bridge version 1.0.41"), if it has one.
std::optional<int> parse_adb_client_version(QByteArrayView output);

// "1.0.41" for 41.
QString adb_version_text(int version);

// Which adb a mirror's scrcpy gets, so that it speaks the running server's version.
struct MirrorAdb {
    QString adb;
    // Both known and different: scrcpy's adb would end the running server and start its own.
    std::optional<int> server_version;
    std::optional<int> client_version;

    bool restarts_server() const {
        return server_version && client_version && *server_version != *client_version;
    }
};

// The server's own executable when it is known and is an adb (it then speaks its own version);
// otherwise the bundled adb, with both versions so that a difference can be told to the user.
// `windows`: the file name is compared without case and may end in ".exe".
MirrorAdb choose_mirror_adb(const QString& bundled_adb, std::optional<int> client_version,
                            std::optional<int> server_version, const std::optional<QString>& server_program,
                            bool windows);

} // namespace lumivo
