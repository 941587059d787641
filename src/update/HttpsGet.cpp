#include "update/HttpsGet.h"

#include <QEventLoop>
#include <QMetaEnum>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace lumivo {

namespace {

constexpr int HTTPS_PORT = 443;

// "ConnectionRefusedError" -> "ConnectionRefused": Qt's own name for what went wrong.
QString kind_of(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::SslHandshakeFailedError)
        return QStringLiteral("TlsError");
    QString name = QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error));
    if (name.isEmpty())
        return QStringLiteral("NetworkError");
    if (name.endsWith(u"Error") && name.size() > 5)
        name.chop(5);
    return name;
}

} // namespace

HttpsGet::HttpsGet(QUrl url, QList<QSslCertificate> extra_ca, std::chrono::milliseconds timeout)
    : url_(std::move(url)), extra_ca_(std::move(extra_ca)), timeout_(timeout) {}

QByteArray HttpsGet::request_for(const QUrl& url) {
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const QByteArray host = url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\n"
           "User-Agent: Lumivo\r\n"
           "Connection: close\r\n\r\n";
}

std::variant<HttpResponseReader, UpdateCheckFailure> HttpsGet::run() {
    if (!url_.isValid() || url_.scheme() != u"https" || url_.host().isEmpty())
        return UpdateCheckFailure{QStringLiteral("InvalidUrl"),
                                  QStringLiteral("not an https address: %1").arg(url_.toDisplayString())};

    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!extra_ca_.isEmpty())
        tls.addCaCertificates(extra_ca_);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(tls);

    HttpResponseReader reader;
    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setTimerType(Qt::PreciseTimer);
    silence.setInterval(timeout_);
    bool timed_out = false;
    bool closed = false;
    std::optional<QAbstractSocket::SocketError> socket_error;
    QString socket_error_text;
    QStringList tls_errors;

    QObject::connect(&silence, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    // The connection, the handshake and each wait for the reply get the full time each.
    QObject::connect(&socket, &QAbstractSocket::connected, &loop, [&] { silence.start(); });
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
        silence.start();
        socket.write(request_for(url_));
    });
    QObject::connect(&socket, &QIODevice::readyRead, &loop, [&] {
        // Each arrival starts the wait for the next one anew.
        silence.start();
        reader.feed(socket.readAll());
        if (reader.done() || reader.failed())
            loop.quit();
    });
    QObject::connect(&socket, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            tls_errors << error.errorString();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop,
                     [&](QAbstractSocket::SocketError error) {
                         // The server closing the connection ends a reply that runs to the close; it is
                         // handled below.
                         if (error != QAbstractSocket::RemoteHostClosedError && !socket_error) {
                             socket_error = error;
                             socket_error_text = socket.errorString();
                         }
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             loop.quit();
                     });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, [&] {
        reader.feed(socket.readAll());
        closed = true;
        loop.quit();
    });

    silence.start();
    socket.connectToHostEncrypted(url_.host(), static_cast<quint16>(url_.port(HTTPS_PORT)));
    if (!reader.done() && !reader.failed() && !closed && !socket_error && !timed_out)
        loop.exec();
    silence.stop();
    // Whatever the server still sends is of no interest once the reply is read or given up.
    socket.abort();

    if (timed_out)
        return UpdateCheckFailure{
            QStringLiteral("Timeout"),
            QStringLiteral("nothing received from %1 for %2 ms").arg(url_.host()).arg(timeout_.count())};
    if (socket_error) {
        const QString message =
            *socket_error == QAbstractSocket::SslHandshakeFailedError && !tls_errors.isEmpty()
                ? tls_errors.join(QStringLiteral("; "))
                : socket_error_text;
        return UpdateCheckFailure{kind_of(*socket_error), message};
    }
    if (closed && !reader.done())
        reader.finish();
    if (reader.failed())
        return UpdateCheckFailure{reader.cut_short() ? QStringLiteral("RemoteHostClosed")
                                                     : QStringLiteral("ProtocolError"),
                                  reader.error()};
    return reader;
}

} // namespace lumivo
