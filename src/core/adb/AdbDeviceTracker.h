#pragma once

#include "core/adb/AdbExchange.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <chrono>

class QTcpSocket;
class QTimer;

namespace lumivo {

// Follows the adb server's list of devices over one open connection (host:track-devices-l): the
// server sends the whole list at once and again after each change, so a plug, an unplug or an
// "Allow" on the phone arrives as it happens, without asking. An older server that knows only
// host:track-devices (serials and states) is followed the same way, and each of its changes is
// completed with one host:devices-l.
class AdbDeviceTracker : public QObject {
    Q_OBJECT
public:
    // `first_answer`: how long the server has to accept the request and send its first list.
    AdbDeviceTracker(quint16 port, std::chrono::milliseconds first_answer, QObject* parent = nullptr);

    // Opens the connection; a tracker that runs starts over.
    void start();
    void stop();
    bool is_running() const;

Q_SIGNALS:
    // The server's list, as the lines of `adb devices -l` without its heading.
    void listed(const QByteArray& lines);
    // The connection could not be opened, or it went away or broke; nothing more comes until start().
    void lost(lumivo::AdbResult::Outcome why, const QString& message);

private:
    void open(const QByteArray& service);
    void on_opened(const AdbHandover& opened);
    void take(const QByteArray& received);
    void on_closed();
    void take_frames();
    void complete_plain_listing(const QByteArray& plain);
    void fail(AdbResult::Outcome why, const QString& message);

    quint16 port_;
    std::chrono::milliseconds first_answer_;
    QPointer<AdbExchange> opening_; // until the server says OKAY
    QTcpSocket* socket_ = nullptr;  // then
    QTimer* first_answer_timer_;
    QByteArray service_;
    QByteArray buffer_;
    QPointer<AdbExchange> completing_; // the host:devices-l that completes an older server's change
    QByteArray completing_plain_;
    bool ask_again_ = false;
};

} // namespace lumivo
