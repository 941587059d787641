#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace lumivo {

// The update endpoint; its host is a build setting (LUMIVO_UPDATE_HOST).
inline const QString UPDATE_CHECK_URL = QStringLiteral("https://" LUMIVO_UPDATE_HOST "/ar/adb_update");

// How long the check waits to connect, and then for each piece of the reply.
inline constexpr std::chrono::milliseconds UPDATE_CHECK_TIMEOUT{5000};

// How long the whole check may take, whatever the server does: a server that sends a byte every
// few seconds never lets the wait for data run out.
inline constexpr std::chrono::milliseconds UPDATE_CHECK_DEADLINE{30000};

// Redirects are followed only from https to https, at most this many in a row.
inline constexpr int UPDATE_CHECK_MAX_REDIRECTS = 5;

// The largest body the check reads. The answer is a few hundred bytes of JSON; anything near this
// size is not an answer, and reading on would only cost memory.
inline constexpr qint64 UPDATE_REPLY_MAX_BYTES = 1024 * 1024;

// Where the check goes. The program uses the defaults and trusts only the system's certificate store;
// tests point it at a local server, add the authority that signed its certificate, and may shorten
// the time limits.
struct UpdateEndpoint {
    QUrl url = QUrl(UPDATE_CHECK_URL);
    QList<QSslCertificate> extra_ca;
    std::chrono::milliseconds timeout = UPDATE_CHECK_TIMEOUT;
    std::chrono::milliseconds deadline = UPDATE_CHECK_DEADLINE;
};

// Receives the one error line of a failed check.
using ErrorLineSink = std::function<void(const QString& line)>;

// Receives the end of a check: the reply's whole object when it names a version newer than VERSION,
// and nothing otherwise.
using UpdateAnswer = std::function<void(std::optional<nlohmann::json> metadata)>;

// Writes the line to standard output and flushes it at once, so that it is there even if the
// program is ended soon after.
void print_to_stdout(const QString& line);

// Asks the endpoint for the latest version and returns at once: the request runs on the calling
// thread's event loop (the UI thread's, in the program), so no thread of ours ever blocks for it.
// Later, on that thread, `answer` runs exactly once; a failure first writes exactly one error line
// to `sink`. The check belongs to `owner`: once that is destroyed, the check is abandoned silently.
void run_update_check(QObject* owner, UpdateAnswer answer, const UpdateEndpoint& endpoint = {},
                      ErrorLineSink sink = print_to_stdout);

} // namespace lumivo
