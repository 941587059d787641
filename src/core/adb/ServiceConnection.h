#pragma once

#include <QPointer>

class QObject;
class QTcpSocket;

namespace lumivo {

class AdbExchange;
struct AdbHandover;

// A device service's connection to the adb server, held by the one that speaks it (a push, a listing,
// a screenshot): the exchange while the service opens, then the socket it hands over. close() ends
// whichever it is, so that nothing more of either reaches the holder.
class ServiceConnection {
public:
    void opening(AdbExchange* exchange);
    // Takes the opened connection; its signals are the holder's to connect.
    QTcpSocket* take(const AdbHandover& opened);
    QTcpSocket* socket() const { return socket_; }
    // Abandons the opening, or disconnects the socket from `holder` and aborts it.
    void close(QObject* holder);

private:
    QPointer<AdbExchange> exchange_;
    QTcpSocket* socket_ = nullptr;
};

} // namespace lumivo
