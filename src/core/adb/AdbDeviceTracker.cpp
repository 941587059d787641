#include "core/adb/AdbDeviceTracker.h"

#include "core/adb/AdbProtocol.h"

#include <QTcpSocket>
#include <QTimer>

namespace lumivo {

namespace {

const QByteArray TRACK_LONG = QByteArrayLiteral("host:track-devices-l");
const QByteArray TRACK_PLAIN = QByteArrayLiteral("host:track-devices");
const QByteArray DEVICES_LONG = QByteArrayLiteral("host:devices-l");

// A frame announces at most 0xFFFF bytes; more than a couple of those unread means a peer that is not
// sending frames.
constexpr qsizetype BUFFER_LIMIT_BYTES = 4 * (0xFFFF + 4);

} // namespace

AdbDeviceTracker::AdbDeviceTracker(quint16 port, std::chrono::milliseconds first_answer, QObject* parent)
    : QObject(parent), port_(port), first_answer_(first_answer), first_answer_timer_(new QTimer(this)) {
    first_answer_timer_->setSingleShot(true);
    first_answer_timer_->setTimerType(Qt::PreciseTimer);
    connect(first_answer_timer_, &QTimer::timeout, this, [this] {
        fail(AdbResult::Outcome::timed_out,
             QStringLiteral("the adb server did not list its devices in time"));
    });
}

bool AdbDeviceTracker::is_running() const {
    return opening_ || socket_;
}

void AdbDeviceTracker::start() {
    open(TRACK_LONG);
}

void AdbDeviceTracker::stop() {
    first_answer_timer_->stop();
    if (opening_)
        opening_->abandon();
    opening_.clear();
    if (completing_)
        completing_->abandon();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    buffer_.clear();
}

void AdbDeviceTracker::open(const QByteArray& service) {
    stop();
    service_ = service;
    first_answer_timer_->start(first_answer_);
    // The first list has its own bound, this timer's; the opening's is never shorter.
    opening_ = AdbExchange::open(
        this, port_, {service}, first_answer_, [this](const AdbHandover& opened) { on_opened(opened); },
        [this](const AdbResult& result) {
            opening_.clear();
            if (result.outcome == AdbResult::Outcome::failed && service_ == TRACK_LONG)
                open(TRACK_PLAIN); // a server older than the long listing
            else if (result.outcome == AdbResult::Outcome::broken && !result.refused_request)
                on_closed();
            else
                fail(result.outcome, result.message);
        });
}

void AdbDeviceTracker::on_opened(const AdbHandover& opened) {
    opening_.clear();
    socket_ = opened.socket;
    connect(socket_, &QTcpSocket::readyRead, this, [this] { take(socket_->readAll()); });
    connect(socket_, &QTcpSocket::disconnected, this, &AdbDeviceTracker::on_closed);
    take(opened.leftover);
    if (opened.closed && socket_)
        on_closed();
}

void AdbDeviceTracker::take(const QByteArray& received) {
    buffer_.append(received);
    if (buffer_.size() > BUFFER_LIMIT_BYTES) {
        fail(AdbResult::Outcome::broken, QStringLiteral("the adb server sent more than any list holds"));
        return;
    }
    take_frames();
}

void AdbDeviceTracker::take_frames() {
    // Only the newest of the frames that arrived together matters: each is the whole list.
    std::optional<QByteArray> newest;
    for (;;) {
        const FrameRead frame = read_frame(buffer_);
        if (frame.progress == ReadProgress::incomplete)
            break;
        if (frame.progress == ReadProgress::malformed) {
            fail(AdbResult::Outcome::broken, frame.error);
            return;
        }
        buffer_.remove(0, frame.consumed);
        newest = frame.payload;
    }
    if (!newest)
        return;
    if (service_ == TRACK_PLAIN) {
        complete_plain_listing(*newest);
        return;
    }
    first_answer_timer_->stop();
    Q_EMIT listed(*newest);
}

void AdbDeviceTracker::complete_plain_listing(const QByteArray& plain) {
    completing_plain_ = plain;
    if (completing_) {
        ask_again_ = true; // the answer under way may predate this change
        return;
    }
    ask_again_ = false;
    completing_ = AdbExchange::start(this, port_, {DEVICES_LONG}, AdbExchange::Reply::frame, first_answer_,
                                     [this](const AdbResult& result) {
                                         completing_.clear();
                                         first_answer_timer_->stop();
                                         // Without the long list, the plain one still says which devices
                                         // there are.
                                         Q_EMIT listed(result.ok() ? result.payload : completing_plain_);
                                         if (ask_again_ && socket_)
                                             complete_plain_listing(completing_plain_);
                                     });
}

void AdbDeviceTracker::on_closed() {
    fail(AdbResult::Outcome::broken, QStringLiteral("the adb server closed the connection"));
}

void AdbDeviceTracker::fail(AdbResult::Outcome why, const QString& message) {
    stop();
    Q_EMIT lost(why, message);
}

} // namespace lumivo
