#pragma once

#include "core/update/UpdateCheckFailure.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <variant>

namespace lumivo {

// Reads the body of a successful reply as the update metadata: strict UTF-8 (a byte-order mark is
// not skipped), JSON by RFC 8259, and an object. A key that occurs twice keeps its last value.
std::variant<nlohmann::json, UpdateCheckFailure> read_update_metadata(const QByteArray& body);

} // namespace lumivo
