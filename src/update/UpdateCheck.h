#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace lumivo {

// The update endpoint; its host is a build setting (LUMIVO_UPDATE_HOST).
inline const QString UPDATE_CHECK_URL = QStringLiteral("https://" LUMIVO_UPDATE_HOST "/ar/adb_update");

// How long the check waits to connect, and then for each piece of the reply.
inline constexpr std::chrono::milliseconds UPDATE_CHECK_TIMEOUT{5000};

// Redirects are followed only from https to https, at most this many in a row.
inline constexpr int UPDATE_CHECK_MAX_REDIRECTS = 5;

// Where the check goes. The program uses the defaults and trusts only the system's certificate store;
// tests point it at a local server and add the authority that signed its certificate.
struct UpdateEndpoint {
    QUrl url = QUrl(UPDATE_CHECK_URL);
    QList<QSslCertificate> extra_ca;
    std::chrono::milliseconds timeout = UPDATE_CHECK_TIMEOUT;
};

// Receives the one error line of a failed check.
using ErrorLineSink = std::function<void(const QString& line)>;

// Writes the line to standard output and flushes it at once, so that it is there even if the
// program is ended soon after.
void print_to_stdout(const QString& line);

// Asks the endpoint for the latest version. Returns the reply's whole object when it names a version
// newer than VERSION, and nothing otherwise; a failure also writes exactly one error line to `sink`.
// Blocks on the network, with an event loop of its own: call it on a worker (a QThread), never on
// the UI thread.
std::optional<nlohmann::json> _check_for_update(const UpdateEndpoint& endpoint = {},
                                                const ErrorLineSink& sink = print_to_stdout);

} // namespace lumivo
