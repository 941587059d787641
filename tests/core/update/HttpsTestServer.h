#pragma once

#include "TestPki.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslServer>
#include <QUrl>

#include <functional>
#include <memory>

class QSslSocket;
class QTcpServer;
class QTcpSocket;

namespace lumivo::test {

// A local HTTPS server on 127.0.0.1 for the update check. It runs on the thread that creates it,
// which must run an event loop (the test's main thread, while the check runs on a worker).
// Each connection carries one request; what the server does with it is up to the responder.
// It presents its certificate and the authority's. When LUMIVO_TLS_FRONT names a port (tls_front.py, for
// a Windows build under Wine, where Schannel cannot serve), it listens in plain TCP behind a TLS front
// of the host's, and port() and url() are the front's; its sockets are then never encrypted.
class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    // Called once the head of a request has arrived on `socket`.
    using Responder = std::function<void(QSslSocket* socket)>;

    struct Request {
        QByteArray head;       // request line and header lines, up to the blank line
        QByteArray after_head; // every byte the client sent after the head
        QByteArray request_line() const;
        // The values of a header, by case-insensitive name, in the order sent.
        QList<QByteArray> header(const QByteArray& name) const;
    };

    explicit HttpsTestServer(const TestPki::Identity& identity, QObject* parent = nullptr);
    ~HttpsTestServer() override;

    bool listen();
    // Offers HTTP/2 ahead of HTTP/1.1 in the TLS handshake (ALPN); call it before listen().
    void offer_http2();
    quint16 port() const;
    QUrl url(const QString& path = QStringLiteral("/ar/adb_update")) const;

    void set_responder(Responder responder) { responder_ = std::move(responder); }
    // Answers every request with these bytes and closes the connection.
    void reply_with(const QByteArray& response);

    const QList<Request>& requests() const { return requests_; }

    // A whole HTTP/1.1 response that closes the connection after it.
    static QByteArray response(int status, const QByteArray& reason, const QByteArray& body,
                               const QByteArray& extra_headers = {});
    static void send_and_close(QSslSocket* socket, const QByteArray& bytes);
    // Sends the bytes, then ends the TCP connection without a TLS close_notify, as if cut on the way.
    static void send_and_cut(QSslSocket* socket, const QByteArray& bytes);
    // Sends `head`, then `piece` again and again as fast as the client takes it, until `budget` bytes
    // have gone out; the connection then stays open. Only a little is ever queued here.
    static void flood(QSslSocket* socket, const QByteArray& head, const QByteArray& piece, qint64 budget);
    // Sends `head`, then `body` a byte at a time, one every `interval_ms`.
    static void trickle(QSslSocket* socket, const QByteArray& head, const QByteArray& body, int interval_ms);

private:
    void take_connection();
    bool listen_behind_front(quint16 control_port);

    QString identity_;
    bool http2_ = false;
    std::unique_ptr<QTcpServer> server_;
    std::unique_ptr<QTcpSocket> front_control_; // the front lasts as long as this connection
    quint16 front_port_ = 0;
    Responder responder_;
    QList<Request> requests_;
};

} // namespace lumivo::test
