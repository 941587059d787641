/*
 * Accepts connections on the loopback address, reads one request head from each and hands the
 * socket to the responder. The constructor chooses between a TLS server and a plain one behind an
 * outside TLS front, and listen() then opens the port and, with a front, registers with it.
 * take_connection() gathers the bytes, records the request and only then calls the responder, so a
 * responder can look at requests(). The static senders return at once and go on through signals
 * and timers tied to the socket, which is why the thread must keep its event loop running.
 */
#include "HttpsTestServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <memory>

#if defined(Q_OS_WIN)
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace lumivo::test {

namespace {

// Behind the front: connections stay plain, in QSslSocket's clothes so that the tests see one type.
class PlainServer : public QTcpServer {
public:
    using QTcpServer::QTcpServer;

protected:
    // QTcpServer by itself would make a QTcpSocket, which take_connection() would skip. Encryption
    // is not started here, so the socket stays in UnencryptedMode, and on_bytes_sent() and
    // send_and_cut() go by that.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

// Returns 0 for "no front": when the variable is unset, is not a number or lies outside 1 to
// 65535, as 70000 does.
quint16 front_control_port() {
    bool ok = false;
    const uint port = qEnvironmentVariable("LUMIVO_TLS_FRONT").toUInt(&ok);
    return ok && port > 0 && port <= 0xffff ? quint16(port) : 0;
}

// Bytes handed to the network: after encryption, or at once on a plain connection.
template <typename Slot> void on_bytes_sent(QSslSocket* socket, Slot slot) {
    // The mode is read once, when the slot is connected. The socket is also the context object, so
    // the connection ends with it.
    if (socket->mode() == QSslSocket::UnencryptedMode)
        QObject::connect(socket, &QIODevice::bytesWritten, socket, slot);
    else
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, slot);
}

} // namespace

QByteArray HttpsTestServer::Request::request_line() const {
    // take_connection() keeps the line end of the last line in the head, so there is one to find
    // even when no header follows.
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

HttpsTestServer::HttpsTestServer(const TestPki::Identity& identity, QObject* parent)
    : QObject(parent), identity_(identity.name) {
    if (front_control_port() != 0) {
        server_ = std::make_unique<PlainServer>();
    } else {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(identity.chain);
        tls.setPrivateKey(identity.key);
        // Asks the client for no certificate.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(tls);
        server_ = std::move(server);
    }
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpsTestServer::take_connection);
}

// Defined here, where QTcpSocket is a complete type, as the unique_ptr needs in order to delete
// it; the header only declares the class.
HttpsTestServer::~HttpsTestServer() = default;

// Behind the front the cast gives null and only the flag is kept, for listen_behind_front() to
// pass on.
void HttpsTestServer::offer_http2() {
    http2_ = true;
    if (auto* server = qobject_cast<QSslServer*>(server_.get())) {
        QSslConfiguration tls = server->sslConfiguration();
        tls.setAllowedNextProtocols(
            {QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
        server->setSslConfiguration(tls);
    }
}

// The system picks a free port, so port() and url() mean something only after this has succeeded.
bool HttpsTestServer::listen() {
    if (!server_->listen(QHostAddress::LocalHost))
        return false;
    const quint16 control_port = front_control_port();
    return control_port == 0 || listen_behind_front(control_port);
}

// Sends the front one line with the identity's name, the plain port and the protocols to offer,
// such as "loopback 40123 -", and reads back one line with the port the front listens on. It
// blocks meanwhile.
bool HttpsTestServer::listen_behind_front(quint16 control_port) {
    front_control_ = std::make_unique<QTcpSocket>();
    front_control_->connectToHost(QHostAddress::LocalHost, control_port);
    if (!front_control_->waitForConnected(10000))
        return false;
    front_control_->write(QStringLiteral("%1 %2 %3\n")
                              .arg(identity_)
                              .arg(server_->serverPort())
                              .arg(http2_ ? QStringLiteral("h2,http/1.1") : QStringLiteral("-"))
                              .toUtf8());
    // The answer may arrive in pieces, so this waits for a whole line; each wait has 10 seconds of
    // its own.
    while (!front_control_->canReadLine()) {
        if (!front_control_->waitForReadyRead(10000))
            return false;
    }
    bool ok = false;
    front_port_ = quint16(front_control_->readLine().trimmed().toUInt(&ok));
    return ok && front_port_ != 0;
}

quint16 HttpsTestServer::port() const {
    return front_control_ ? front_port_ : server_->serverPort();
}

QUrl HttpsTestServer::url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpsTestServer::reply_with(const QByteArray& response) {
    set_responder([response](QSslSocket* socket) { send_and_close(socket, response); });
}

// Each line in `extra_headers` must bring its own line end, because the next header follows
// directly.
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
    // Closes after the queued bytes have gone out, and on an encrypted connection with a proper
    // TLS shutdown.
    socket->disconnectFromHost();
}

void HttpsTestServer::send_and_cut(QSslSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    // Once every byte has reached the network: abort() closes the TCP connection without a TLS shutdown.
    // Behind the front, a reset tells the front to cut its TLS connection the same way.
    on_bytes_sent(socket, [socket] {
        // Both queues count: bytes may have left the plain one and still wait in encrypted form,
        // and abort() would drop them.
        if (socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0) {
            if (socket->mode() == QSslSocket::UnencryptedMode) {
                // Lingering for zero seconds makes the close send a reset in place of an orderly
                // end.
                const linger reset{1, 0};
                ::setsockopt(decltype(::socket(0, 0, 0))(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                             reinterpret_cast<const char*>(&reset), sizeof reset);
            }
            // Queued, because this runs inside a signal of the same socket, which should finish
            // its work before it is torn down.
            QMetaObject::invokeMethod(socket, &QSslSocket::abort, Qt::QueuedConnection);
        }
    });
}

// Tops the queue up to about 256 KiB and again whenever bytes leave, so the client's pace sets the
// speed. The head counts towards the budget, and the last piece may overshoot it. `piece` must not
// be empty, or the loop would make no progress.
void HttpsTestServer::flood(QSslSocket* socket, const QByteArray& head, const QByteArray& piece,
                            qint64 budget) {
    constexpr qint64 QUEUED_AT_MOST = 256 * 1024;
    socket->write(head);
    // Shared, because the connected copy of `pump` and the local one must count together.
    auto sent = std::make_shared<qint64>(head.size());
    auto pump = [socket, piece, budget, sent] {
        while (*sent < budget && socket->bytesToWrite() + socket->encryptedBytesToWrite() < QUEUED_AT_MOST) {
            socket->write(piece);
            *sent += piece.size();
        }
    };
    on_bytes_sent(socket, pump);
    pump();
}

// The first body byte follows one interval after the head. `body` needs at least one byte for the
// timer to stop. The timer is the socket's child, so a client that leaves ends it too.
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
    while (server_->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_->nextPendingConnection());
        if (!socket)
            continue;
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        // Below 0 until the head is complete, then the request's place in requests_. An index
        // stays valid when the list grows and moves its items; a reference would not.
        auto index = std::make_shared<qsizetype>(-1);
        auto read = [this, socket, head, index] {
            const QByteArray bytes = socket->readAll();
            if (*index >= 0) {
                requests_[*index].after_head += bytes;
                return;
            }
            *head += bytes;
            // The head may come in several reads, so the search runs over all that has been
            // gathered so far.
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Keeps the last header's line end and drops the blank line. In "GET / HTTP/1.1",
            // "Host: a" and a blank line, `end` is 23, the head is 25 bytes and what follows
            // starts at 27.
            requests_.append({head->left(end + 2), head->mid(end + 4)});
            *index = requests_.size() - 1;
            if (responder_)
                responder_(socket);
        };
        connect(socket, &QIODevice::readyRead, this, read);
        // Bytes that arrived before the connect above were already announced, so they are read
        // here or might wait unseen.
        if (socket->bytesAvailable() > 0)
            read();
    }
}

} // namespace lumivo::test
