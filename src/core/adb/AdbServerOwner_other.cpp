#include "core/adb/AdbServerOwner.h"

namespace lumivo {

std::optional<QString> adb_server_owner(quint16) {
    return std::nullopt;
}

} // namespace lumivo
