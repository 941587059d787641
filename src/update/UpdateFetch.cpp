#include "update/UpdateFetch.h"

#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <memory>

namespace lumivo {

namespace {

QNetworkRequest build_request(const UpdateEndpoint& endpoint) {
    QNetworkRequest request(endpoint.url);
    request.setRawHeader(QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Lumivo"));
    // Never from https down to http, and never in a loop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(UPDATE_CHECK_MAX_REDIRECTS);
    // The time-outs are kept by the check itself, so that it can tell a time-out from other aborts.
    request.setTransferTimeout(0);
    if (!endpoint.extra_ca.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(endpoint.extra_ca);
        request.setSslConfiguration(tls);
    }
    return request;
}

// "ConnectionRefusedError" -> "ConnectionRefused": Qt's own name for what went wrong.
QString kind_of(QNetworkReply::NetworkError error) {
    QString name = QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
    if (name.isEmpty())
        return QStringLiteral("NetworkError");
    if (name.endsWith(u"Error") && name.size() > 5)
        name.chop(5);
    return name;
}

UpdateCheckFailure failure_of(const QNetworkReply& reply, const QStringList& tls_errors) {
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::SslHandshakeFailedError) {
        return {QStringLiteral("TlsError"),
                tls_errors.isEmpty() ? reply.errorString() : tls_errors.join(QStringLiteral("; "))};
    }
    return {kind_of(error), reply.errorString()};
}

} // namespace

std::variant<QByteArray, UpdateCheckFailure> fetch_update_reply(const UpdateEndpoint& endpoint) {
    QNetworkAccessManager manager;
    const std::unique_ptr<QNetworkReply> reply(manager.get(build_request(endpoint)));

    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setTimerType(Qt::PreciseTimer);
    silence.setInterval(endpoint.timeout);
    bool timed_out = false;
    QStringList tls_errors;

    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    // Every sign of progress starts the wait anew: the connection (and its handshake) gets the full
    // time, and so does each wait for more of the reply.
    auto progress = [&silence] { silence.start(); };
    QObject::connect(reply.get(), &QNetworkReply::encrypted, &loop, progress);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop, progress);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, progress);
    QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, progress);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, progress);
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, &loop,
                     [&tls_errors](const QList<QSslError>& errors) {
                         for (const QSslError& error : errors)
                             tls_errors << error.errorString();
                     });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    silence.start();
    if (!reply->isFinished())
        loop.exec();
    silence.stop();

    if (timed_out) {
        return UpdateCheckFailure{QStringLiteral("Timeout"), QStringLiteral("nothing received from %1 for %2 ms")
                                                                 .arg(endpoint.url.host())
                                                                 .arg(endpoint.timeout.count())};
    }
    // A refused redirect leaves the 3xx status on the reply; what went wrong is the redirect.
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        return failure_of(*reply, tls_errors);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            const QString reason = QString::fromLatin1(
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
            return UpdateCheckFailure{QStringLiteral("HttpStatus"),
                                      QStringLiteral("status %1 %2").arg(code).arg(reason).trimmed()};
        }
    }
    if (error != QNetworkReply::NoError)
        return failure_of(*reply, tls_errors);
    if (!status.isValid())
        return UpdateCheckFailure{QStringLiteral("HttpStatus"),
                                  QStringLiteral("the reply carries no status")};
    return reply->readAll();
}

} // namespace lumivo
