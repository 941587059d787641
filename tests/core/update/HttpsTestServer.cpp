#include "HttpsTestServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace lumivo::test {

QByteArray HttpsTestServer::Request::request_line() const {
    return head.left(head.indexOf("\r\n"));
}

QList<QByteArray> HttpsTestServer::Request::header(const QByteArray& name) const {
    QList<QByteArray> values;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            values << line.mid(colon + 1).trimmed();
    }
    return values;
}

HttpsTestServer::HttpsTestServer(const TestPki::Identity& identity, QObject* parent) : QObject(parent) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &HttpsTestServer::take_connection);
}

void HttpsTestServer::offer_http2() {
    QSslConfiguration tls = server_.sslConfiguration();
    tls.setAllowedNextProtocols(
        {QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
    server_.setSslConfiguration(tls);
}

bool HttpsTestServer::listen() {
    return server_.listen(QHostAddress::LocalHost);
}

QUrl HttpsTestServer::url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpsTestServer::reply_with(const QByteArray& response) {
    set_responder([response](QSslSocket* socket) { send_and_close(socket, response); });
}

QByteArray HttpsTestServer::response(int status, const QByteArray& reason, const QByteArray& body,
                                     const QByteArray& extra_headers) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\n"
           "Content-Type: text/html\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extra_headers + "Connection: close\r\n\r\n" + body;
}

void HttpsTestServer::send_and_close(QSslSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    socket->disconnectFromHost();
}

void HttpsTestServer::send_and_cut(QSslSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    // Once every byte has reached the network: abort() closes the TCP connection without a TLS shutdown.
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0)
            QMetaObject::invokeMethod(socket, &QSslSocket::abort, Qt::QueuedConnection);
    });
}

void HttpsTestServer::flood(QSslSocket* socket, const QByteArray& head, const QByteArray& piece,
                            qint64 budget) {
    constexpr qint64 QUEUED_AT_MOST = 256 * 1024;
    socket->write(head);
    auto sent = std::make_shared<qint64>(head.size());
    auto pump = [socket, piece, budget, sent] {
        while (*sent < budget && socket->bytesToWrite() + socket->encryptedBytesToWrite() < QUEUED_AT_MOST) {
            socket->write(piece);
            *sent += piece.size();
        }
    };
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, pump);
    pump();
}

void HttpsTestServer::trickle(QSslSocket* socket, const QByteArray& head, const QByteArray& body,
                              int interval_ms) {
    socket->write(head);
    auto* drip = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, body, sent] {
        socket->write(body.mid((*sent)++, 1));
        if (*sent == body.size())
            drip->stop();
    });
    drip->start(interval_ms);
}

void HttpsTestServer::take_connection() {
    while (server_.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
        if (!socket)
            continue;
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        auto index = std::make_shared<qsizetype>(-1);
        auto read = [this, socket, head, index] {
            const QByteArray bytes = socket->readAll();
            if (*index >= 0) {
                requests_[*index].after_head += bytes;
                return;
            }
            *head += bytes;
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            requests_.append({head->left(end + 2), head->mid(end + 4)});
            *index = requests_.size() - 1;
            if (responder_)
                responder_(socket);
        };
        connect(socket, &QIODevice::readyRead, this, read);
        if (socket->bytesAvailable() > 0)
            read();
    }
}

} // namespace lumivo::test
