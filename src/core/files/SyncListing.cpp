#include "core/files/SyncListing.h"

#include "core/adb/AdbExchange.h"
#include "core/install/InstallProtocol.h"

#include <QTcpSocket>
#include <QTimer>

namespace lumivo {

namespace {

QString no_answer() {
    return QStringLiteral("no answer from the device");
}

} // namespace

SyncListing::SyncListing(quint16 port, const QByteArray& serial, const QByteArray& remote_dir,
                         std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), port_(port), serial_(serial), remote_dir_(remote_dir), timeout_(timeout),
      timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { finish(Result::Outcome::failed, no_answer()); });
}

void SyncListing::start() {
    // The whole listing has one time-out, this timer's; the opening's own bound is never shorter.
    timer_->start(timeout_);
    exchange_ = AdbExchange::open(
        this, port_, {"host:transport:" + serial_, QByteArrayLiteral("sync:")}, timeout_,
        [this](const AdbHandover& opened) { on_opened(opened); },
        [this](const AdbResult& result) { on_refused(result); });
}

void SyncListing::abort() {
    if (stage_ == Stage::finished)
        return;
    stage_ = Stage::finished;
    timer_->stop();
    if (exchange_)
        exchange_->abandon();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void SyncListing::on_opened(const AdbHandover& opened) {
    stage_ = Stage::listing;
    socket_ = opened.socket;
    connect(socket_, &QTcpSocket::readyRead, this, [this] { take(socket_->readAll()); });
    connect(socket_, &QTcpSocket::errorOccurred, this, &SyncListing::closed);
    socket_->write(sync_list_request(remote_dir_));
    take(opened.leftover);
    if (opened.closed)
        closed();
}

void SyncListing::on_refused(const AdbResult& result) {
    using Opening = AdbResult::Outcome;
    if (result.outcome == Opening::no_server)
        finish(Result::Outcome::no_server, result.message);
    else if (result.outcome == Opening::failed && result.refused_request == 0)
        finish(Result::Outcome::device_missing, result.message);
    else if (result.outcome == Opening::timed_out)
        finish(Result::Outcome::failed, no_answer());
    else if (result.outcome == Opening::broken && !result.refused_request)
        closed();
    else
        finish(Result::Outcome::failed, result.message);
}

void SyncListing::closed() {
    finish(Result::Outcome::failed, QStringLiteral("the connection closed mid-listing"));
}

void SyncListing::take(const QByteArray& received) {
    if (stage_ == Stage::finished)
        return;
    buffer_.append(received);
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
