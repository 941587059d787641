#include "core/adb/AdbServerPort.h"

namespace lumivo {

quint16 adb_server_port(const Environment& environment) {
    const QString text = environment.value(QStringLiteral("ANDROID_ADB_SERVER_PORT")).trimmed();
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    return ok && port > 0 && port <= 0xFFFF ? static_cast<quint16>(port) : ADB_DEFAULT_PORT;
}

} // namespace lumivo
