#pragma once

#include "core/adb/ShellV2Reader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;
class QTimer;

namespace lumivo {

// What one conversation with the adb server came to.
struct AdbResult {
    enum class Outcome {
        ok,        // answered: `payload` holds what followed the last OKAY
        no_server, // nothing accepted the connection
        failed,    // the server said FAIL: `message`
        timed_out, // no whole answer within the time-out; the connection was closed
        broken,    // the peer sent what no adb server sends, too much of it, or closed mid-answer
    };
    Outcome outcome = Outcome::no_server;
    QByteArray payload;
    QString message;                // FAIL's message, or what was wrong with the answer
    std::optional<int> exit_status; // a shell v2 command's exit status
    // Which request's status ended it (FAIL, or a status no server sends), counting from 0: a caller
    // tells a refused host:transport (the device is gone) from a refused service by it. No value when
    // it ended otherwise.
    std::optional<qsizetype> refused_request;

    bool ok() const { return outcome == Outcome::ok; }
};

// A service that AdbExchange::open() opened: the connection, now the caller's, and what came on it.
struct AdbHandover {
    QTcpSocket* socket = nullptr; // a child of the exchange's parent, its signals connected to nothing
    QByteArray leftover;          // what followed the last OKAY, already read from the socket
    // The server had closed the connection already: its errorOccurred() and disconnected() came before
    // the handover, and come no more.
    bool closed = false;
};

// One conversation with the adb server on a connection of its own, on the event loop of the thread
// that makes it: the requests in order, each answered OKAY, then the reply that the last one starts
// (or, opened with open(), the connection handed over). It ends once, with `done` (or the handover),
// and then deletes itself; abandon() ends it earlier without an answer.
class AdbExchange : public QObject {
    Q_OBJECT
public:
    // What follows the last request's OKAY.
    enum class Reply {
        frame,       // one length-prefixed payload (host:version, host:devices-l, features)
        until_close, // raw bytes until the server closes (a legacy shell: output and errors merged)
        shell_v2,    // shell v2 packets until the server closes: standard output only, and the exit status
    };
    using Done = std::function<void(const AdbResult&)>;
    using Handover = std::function<void(const AdbHandover&)>;

    // Starts at once; `parent` owns it until it ends.
    static AdbExchange* start(QObject* parent, quint16 port, const QList<QByteArray>& requests, Reply reply,
                              std::chrono::milliseconds timeout, Done done);

    // Opens a service on a connection of its own (host:transport:SERIAL, then sync:, exec:…), for a
    // caller that speaks what follows itself: once every request has its OKAY, `handover` takes the
    // connection, and the exchange never touches it again. Otherwise `failed` says why, as `done`
    // would. `stalled` counts again from the connection and from every arrival.
    static AdbExchange* open(QObject* parent, quint16 port, const QList<QByteArray>& requests,
                             std::chrono::milliseconds stalled, Handover handover, Done failed);

    // Closes the connection at once, without an answer; the object goes at the next turn of the loop.
    // Safe from anywhere, also from another exchange's answer or this socket's own signals, where
    // deleting it at once would pull the socket from under Qt.
    void abandon();

private:
    AdbExchange(QObject* parent, quint16 port, const QList<QByteArray>& requests, Reply reply,
                std::chrono::milliseconds timeout, Done done, Handover handover);
    void on_connected();
    void on_ready_read();
    void on_disconnected();
    void send_next();
    bool take_statuses();
    void take_reply(bool closed);
    void hand_over(bool closed);
    void finish(AdbResult result);
    void finish_broken(const QString& why, std::optional<qsizetype> request = std::nullopt);

    QTcpSocket* socket_; // none once handed over
    QTimer* timeout_;
    QList<QByteArray> requests_;
    qsizetype next_request_ = 0;
    qsizetype answered_ = 0;
    Reply reply_;
    Done done_;
    Handover handover_; // set: open()'s mode
    QByteArray buffer_;
    std::optional<ShellV2Reader> shell_;
    bool finished_ = false;
};

} // namespace lumivo
