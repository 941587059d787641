#pragma once

#include "update/UpdateCheck.h"
#include "update/UpdateCheckFailure.h"

#include <QByteArray>

#include <variant>

namespace lumivo {

// One GET of the endpoint: the body of a reply with a 2xx status, or why there is none.
std::variant<QByteArray, UpdateCheckFailure> fetch_update_reply(const UpdateEndpoint& endpoint);

} // namespace lumivo
