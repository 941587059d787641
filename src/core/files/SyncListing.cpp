#include "core/files/SyncListing.h"

#include "core/adb/AdbExchange.h"
#include "core/install/InstallProtocol.h"

#include <QScopeGuard>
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
    connection_.opening(AdbExchange::open(
        this, port_, {"host:transport:" + serial_, QByteArrayLiteral("sync:")}, timeout_,
        [this](const AdbHandover& opened) { on_opened(opened); },
        [this](const AdbResult& result) { on_refused(result); }));
}

void SyncListing::abort() {
    if (stage_ == Stage::finished)
        return;
    stage_ = Stage::finished;
    timer_->stop();
    connection_.close(this);
}

void SyncListing::on_opened(const AdbHandover& opened) {
    stage_ = Stage::listing;
    QTcpSocket* socket = connection_.take(opened);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket->readAll()); });
    connect(socket, &QTcpSocket::errorOccurred, this, &SyncListing::closed);
    socket->write(sync_list_request(remote_dir_));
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
    // Read from an offset and dropped once: a chunk of many entries is not moved once per entry.
    qsizetype offset = 0;
    const auto drop_read = qScopeGuard([&] { buffer_.remove(0, offset); });
    while (stage_ == Stage::listing) {
        const SyncDentRead read = read_sync_dent(QByteArrayView(buffer_).sliced(offset));
        if (read.progress == ReadProgress::incomplete)
            return;
        if (read.progress == ReadProgress::malformed) {
            finish(Result::Outcome::failed, read.error);
            return;
        }
        offset += read.consumed;
        if (read.done) {
            connection_.socket()->write(sync_request("QUIT", 0));
            connection_.socket()->flush();
            finish(Result::Outcome::ok);
            return;
        }
        if (read.entry.name == u"." || read.entry.name == u"..")
            continue;
        if (!keep_)
            entries_.append(read.entry);
        else if (const QString lowered = read.entry.name.toLower(); keep_(lowered))
            entries_.append({lowered, read.entry.is_dir});
        if (++listed_ > ENTRY_LIMIT) {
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
