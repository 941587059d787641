#include "core/adb/AdbDeviceTracker.h"

#include "core/adb/AdbProtocol.h"

#include <QHostAddress>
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
    return socket_ != nullptr;
}

void AdbDeviceTracker::start() {
    open(TRACK_LONG);
}

void AdbDeviceTracker::stop() {
    first_answer_timer_->stop();
    if (completing_)
        completing_->abandon();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    buffer_.clear();
    okay_ = false;
}

void AdbDeviceTracker::open(const QByteArray& service) {
    stop();
    service_ = service;
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, [this] { socket_->write(*encode_request(service_)); });
    connect(socket_, &QTcpSocket::readyRead, this, &AdbDeviceTracker::on_ready_read);
    connect(socket_, &QTcpSocket::disconnected, this, &AdbDeviceTracker::on_closed);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (socket_->state() == QAbstractSocket::ConnectedState ||
            error == QAbstractSocket::RemoteHostClosedError)
            return;
        fail(AdbResult::Outcome::no_server, socket_->errorString());
    });
    first_answer_timer_->start(first_answer_);
    socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
}

void AdbDeviceTracker::on_ready_read() {
    buffer_.append(socket_->readAll());
    if (buffer_.size() > BUFFER_LIMIT_BYTES) {
        fail(AdbResult::Outcome::broken, QStringLiteral("the adb server sent more than any list holds"));
        return;
    }
    if (!okay_) {
        const StatusRead status = read_status(buffer_);
        if (status.progress == ReadProgress::incomplete)
            return;
        if (status.progress == ReadProgress::malformed) {
            fail(AdbResult::Outcome::broken, status.error);
            return;
        }
        buffer_.remove(0, status.consumed);
        if (!status.okay) {
            if (service_ == TRACK_LONG) {
                open(TRACK_PLAIN); // a server older than the long listing
                return;
            }
            fail(AdbResult::Outcome::failed, status.message);
            return;
        }
        okay_ = true;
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
