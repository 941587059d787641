#include "core/files/SyncListing.h"

#include "core/install/InstallProtocol.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace lumivo {

SyncListing::SyncListing(quint16 port, const QByteArray& serial, const QByteArray& remote_dir,
                         std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), port_(port), serial_(serial), remote_dir_(remote_dir), timeout_(timeout),
      socket_(new QTcpSocket(this)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this,
            [this] { finish(Result::Outcome::failed, QStringLiteral("no answer from the device")); });
    connect(socket_, &QTcpSocket::connected, this, [this] {
        stage_ = Stage::transport;
        socket_->write(encode_request("host:transport:" + serial_).value_or(QByteArray()));
    });
    connect(socket_, &QTcpSocket::readyRead, this, &SyncListing::on_ready_read);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (stage_ == Stage::connecting)
            finish(Result::Outcome::no_server, socket_->errorString());
        else
            finish(Result::Outcome::failed, QStringLiteral("the connection closed mid-listing"));
    });
}

void SyncListing::start() {
    timer_->start(timeout_);
    socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
}

void SyncListing::abort() {
    if (stage_ == Stage::finished)
        return;
    stage_ = Stage::finished;
    timer_->stop();
    socket_->disconnect(this);
    socket_->abort();
}

void SyncListing::on_ready_read() {
    if (stage_ == Stage::finished)
        return;
    buffer_.append(socket_->readAll());
    while (stage_ == Stage::transport || stage_ == Stage::service) {
        const StatusRead status = read_status(buffer_);
        if (status.progress == ReadProgress::incomplete)
            return;
        if (status.progress == ReadProgress::malformed || !status.okay) {
            finish(stage_ == Stage::transport && status.progress == ReadProgress::complete
                       ? Result::Outcome::device_missing
                       : Result::Outcome::failed,
                   status.okay ? status.error : status.message);
            return;
        }
        buffer_.remove(0, status.consumed);
        if (stage_ == Stage::transport) {
            stage_ = Stage::service;
            socket_->write(*encode_request("sync:"));
        } else {
            stage_ = Stage::listing;
            socket_->write(sync_list_request(remote_dir_));
        }
    }
    while (stage_ == Stage::listing) {
        const SyncDentRead read = read_sync_dent(buffer_);
        if (read.progress == ReadProgress::incomplete)
            return;
        if (read.progress == ReadProgress::malformed) {
            finish(Result::Outcome::failed, read.error);
            return;
        }
        buffer_.remove(0, read.consumed);
        if (read.done) {
            socket_->write(sync_request("QUIT", 0));
            socket_->flush();
            finish(Result::Outcome::ok);
            return;
        }
        if (read.entry.name != u"." && read.entry.name != u"..")
            entries_.append(read.entry);
        if (entries_.size() > ENTRY_LIMIT) {
            finish(Result::Outcome::failed,
                   QStringLiteral("the device listed more entries than a folder holds"));
            return;
        }
    }
}

void SyncListing::finish(Result::Outcome outcome, const QString& message) {
    if (stage_ == Stage::finished)
        return;
    Result result;
    result.outcome = outcome;
    result.ok = outcome == Result::Outcome::ok;
    result.message = message;
    if (result.ok)
        result.entries = entries_;
    abort();
    Q_EMIT done(result);
}

} // namespace lumivo
