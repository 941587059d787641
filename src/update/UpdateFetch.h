#pragma once

#include "update/UpdateCheck.h"
#include "update/UpdateCheckFailure.h"

#include <QByteArray>

#include <variant>

namespace lumivo {

// GETs the endpoint, following redirects from https to https (at most UPDATE_CHECK_MAX_REDIRECTS in a
// row): the body of the final reply when its status is 2xx, or why there is none.
std::variant<QByteArray, UpdateCheckFailure> fetch_update_reply(const UpdateEndpoint& endpoint);

} // namespace lumivo
