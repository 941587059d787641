#pragma once

#include <QString>

#include <optional>

namespace lumivo {

// The executable of the process that listens on the loopback `port`, where the system can tell us
// without starting anything: on Linux from /proc, on Windows from its TCP table. No value on other
// systems (macOS would need libproc's socket walk, which this build cannot try), for a process of
// another user, or when nothing listens.
std::optional<QString> adb_server_owner(quint16 port);

} // namespace lumivo
