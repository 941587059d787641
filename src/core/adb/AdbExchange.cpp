#include "core/adb/AdbExchange.h"

#include "core/adb/AdbProtocol.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace lumivo {

namespace {

// A shell's packets add a few bytes each to its output; the raw bytes may exceed the output's limit by that.
constexpr qsizetype RAW_LIMIT_BYTES = ADB_REPLY_LIMIT_BYTES + 64 * 1024;

} // namespace

AdbExchange* AdbExchange::start(QObject* parent, quint16 port, const QList<QByteArray>& requests, Reply reply,
                                std::chrono::milliseconds timeout, Done done) {
    return new AdbExchange(parent, port, requests, reply, timeout, std::move(done), {});
}

AdbExchange* AdbExchange::open(QObject* parent, quint16 port, const QList<QByteArray>& requests,
                               std::chrono::milliseconds stalled, Handover handover, Done failed) {
    return new AdbExchange(parent, port, requests, Reply::until_close, stalled, std::move(failed),
                           std::move(handover));
}

AdbExchange::AdbExchange(QObject* parent, quint16 port, const QList<QByteArray>& requests, Reply reply,
                         std::chrono::milliseconds timeout, Done done, Handover handover)
    : QObject(parent), socket_(new QTcpSocket(this)), timeout_(new QTimer(this)), requests_(requests),
      reply_(reply), done_(std::move(done)), handover_(std::move(handover)) {
    timeout_->setSingleShot(true);
    timeout_->setTimerType(Qt::PreciseTimer);
    connect(timeout_, &QTimer::timeout, this, [this] {
        finish({AdbResult::Outcome::timed_out, {}, QStringLiteral("no answer in time"), {}, {}});
    });
    connect(socket_, &QTcpSocket::connected, this, &AdbExchange::on_connected);
    connect(socket_, &QTcpSocket::readyRead, this, &AdbExchange::on_ready_read);
    connect(socket_, &QTcpSocket::disconnected, this, &AdbExchange::on_disconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (socket_->state() == QAbstractSocket::ConnectedState ||
            error == QAbstractSocket::RemoteHostClosedError)
            return; // the end of a connection that was made: disconnected() says what it means
        finish({AdbResult::Outcome::no_server, {}, socket_->errorString(), {}, {}});
    });
    if (reply_ == Reply::shell_v2)
        shell_.emplace(ADB_REPLY_LIMIT_BYTES);
    timeout_->start(timeout);
    socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

void AdbExchange::on_connected() {
    if (handover_)
        timeout_->start();
    send_next();
}

void AdbExchange::send_next() {
    const std::optional<QByteArray> wire = encode_request(requests_.at(next_request_));
    if (!wire) {
        finish({AdbResult::Outcome::failed, {}, QStringLiteral("request too long"), {}, {}});
        return;
    }
    ++next_request_;
    socket_->write(*wire);
}

void AdbExchange::on_ready_read() {
    if (finished_)
        return;
    buffer_.append(socket_->readAll());
    // What follows an opening's last OKAY is the caller's to bound: a screenshot is larger than any answer.
    if (!handover_ && buffer_.size() > RAW_LIMIT_BYTES) {
        finish_broken(QStringLiteral("more than any answer holds"));
        return;
    }
    if (handover_)
        timeout_->start();
    if (!take_statuses())
        return;
    if (handover_)
        hand_over(false);
    else
        take_reply(false);
}

void AdbExchange::on_disconnected() {
    if (finished_)
        return;
    buffer_.append(socket_->readAll());
    const bool answered = take_statuses();
    if (answered && handover_) {
        hand_over(true); // a service may say OKAY and close at once: the caller is told so
        return;
    }
    if (answered)
        take_reply(true);
    if (!finished_)
        finish_broken(QStringLiteral("the server closed the connection mid-answer"));
}

// True once every request has its OKAY; FAIL or a malformed status ends the exchange.
bool AdbExchange::take_statuses() {
    while (answered_ < requests_.size()) {
        if (answered_ == next_request_)
            return false; // a status before its request was sent: wait for it to be sent
        const StatusRead status = read_status(buffer_);
        if (status.progress == ReadProgress::incomplete)
            return false;
        if (status.progress == ReadProgress::malformed) {
            finish_broken(status.error, answered_);
            return false;
        }
        buffer_.remove(0, status.consumed);
        if (!status.okay) {
            finish({AdbResult::Outcome::failed, {}, status.message, {}, answered_});
            return false;
        }
        ++answered_;
        if (answered_ < requests_.size())
            send_next();
    }
    return !finished_;
}

void AdbExchange::take_reply(bool closed) {
    switch (reply_) {
    case Reply::frame: {
        const FrameRead frame = read_frame(buffer_);
        if (frame.progress == ReadProgress::malformed)
            finish_broken(frame.error);
        else if (frame.progress == ReadProgress::complete)
            finish({AdbResult::Outcome::ok, frame.payload, {}, {}, {}});
        return;
    }
    case Reply::until_close:
        if (buffer_.size() > ADB_REPLY_LIMIT_BYTES)
            finish_broken(QStringLiteral("more than any answer holds"));
        else if (closed)
            finish({AdbResult::Outcome::ok, buffer_, {}, {}, {}});
        return;
    case Reply::shell_v2:
        if (!shell_->feed(buffer_)) {
            finish_broken(shell_->error());
            return;
        }
        buffer_.clear();
        if (closed)
            finish({AdbResult::Outcome::ok, shell_->standard_output(), {}, shell_->exit_status(), {}});
        return;
    }
}

void AdbExchange::finish_broken(const QString& why, std::optional<qsizetype> request) {
    finish({AdbResult::Outcome::broken, {}, why, {}, request});
}

void AdbExchange::hand_over(bool closed) {
    finished_ = true;
    timeout_->stop();
    socket_->disconnect(this);
    socket_->setParent(parent());
    const AdbHandover opened{std::exchange(socket_, nullptr), std::exchange(buffer_, {}), closed};
    done_ = {};
    deleteLater();
    // The caller may end itself, and this object with it, from the handover: nothing of ours is used
    // after it.
    const Handover handover = std::move(handover_);
    handover(opened);
}

void AdbExchange::abandon() {
    if (finished_)
        return;
    finished_ = true;
    done_ = {};
    timeout_->stop();
    socket_->disconnect(this);
    socket_->abort();
    deleteLater();
}

void AdbExchange::finish(AdbResult result) {
    if (finished_)
        return;
    finished_ = true;
    timeout_->stop();
    socket_->disconnect(this);
    socket_->abort();
    deleteLater();
    // The answer may end whoever asked, and this object with it: nothing of ours is used after it.
    const Done done = std::move(done_);
    if (done)
        done(result);
}

} // namespace lumivo
