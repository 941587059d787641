#pragma once

#include "update/HttpResponseReader.h"
#include "update/UpdateCheckFailure.h"

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <variant>

namespace lumivo {

// One HTTPS GET over a socket of the calling thread, which must be a QThread: it runs a local event
// loop until the response is complete. The peer's certificate and host name are verified against
// the system's store plus `extra_ca`. `timeout` bounds the connection with its handshake, and then
// each wait for more of the response.
//
// QNetworkAccessManager is not used: it hands every request to an internal thread of its own, whose
// hand-offs ThreadSanitizer cannot follow inside the uninstrumented Qt libraries.
class HttpsGet {
public:
    HttpsGet(QUrl url, QList<QSslCertificate> extra_ca, std::chrono::milliseconds timeout);

    // The complete response (of any status), or why there is none.
    std::variant<HttpResponseReader, UpdateCheckFailure> run();

    // The request as sent: no body, no query beyond the address's own, and one header of ours.
    static QByteArray request_for(const QUrl& url);

private:
    QUrl url_;
    QList<QSslCertificate> extra_ca_;
    std::chrono::milliseconds timeout_;
};

} // namespace lumivo
