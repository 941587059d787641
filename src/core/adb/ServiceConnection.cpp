#include "core/adb/ServiceConnection.h"

#include "core/adb/AdbExchange.h"

#include <QTcpSocket>

namespace lumivo {

void ServiceConnection::opening(AdbExchange* exchange) {
    exchange_ = exchange;
}

QTcpSocket* ServiceConnection::take(const AdbHandover& opened) {
    exchange_ = nullptr;
    socket_ = opened.socket;
    return socket_;
}

void ServiceConnection::close(QObject* holder) {
    if (exchange_)
        exchange_->abandon();
    exchange_ = nullptr;
    if (socket_) {
        socket_->disconnect(holder);
        socket_->abort();
    }
}

} // namespace lumivo
