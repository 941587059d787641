#include "core/files/ScreenCapture.h"

#include "core/adb/AdbProtocol.h"
#include "core/files/ScreenshotFile.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype PNG_HEAD = 8;
constexpr qsizetype PNG_TAIL = 12;

} // namespace

ScreenCapture::ScreenCapture(const Setup& setup, QObject* parent)
    : QObject(parent), setup_(setup), socket_(new QTcpSocket(this)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this,
            [this] { fail(u"no picture came"_s, u"The device did not send its screen; try again."_s); });
    connect(socket_, &QTcpSocket::connected, this, [this] {
        stage_ = Stage::transport;
        timer_->start(setup_.stalled);
        socket_->write(encode_request("host:transport:" + setup_.serial).value_or(QByteArray()));
    });
    connect(socket_, &QTcpSocket::readyRead, this, &ScreenCapture::on_ready_read);
    connect(socket_, &QTcpSocket::disconnected, this, &ScreenCapture::on_closed);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (stage_ == Stage::connecting)
            fail(socket_->errorString(), u"Lumivo cannot reach the adb server; it may have stopped."_s);
    });
}

ScreenCapture::~ScreenCapture() {
    if (file_)
        file_->cancelWriting();
}

void ScreenCapture::start() {
    timer_->start(setup_.stalled);
    socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), setup_.port);
}

void ScreenCapture::on_ready_read() {
    if (stage_ == Stage::finished)
        return;
    timer_->start(setup_.stalled);
    QByteArray bytes = socket_->readAll();
    if (stage_ != Stage::picture) {
        buffer_.append(bytes);
        bytes.clear();
        while (stage_ == Stage::transport || stage_ == Stage::service) {
            const StatusRead status = read_status(buffer_);
            if (status.progress == ReadProgress::incomplete)
                return;
            if (status.progress == ReadProgress::malformed || !status.okay) {
                fail(status.okay ? status.error : status.message,
                     stage_ == Stage::transport
                         ? u"The device is no longer available: check that it is plugged in."_s
                         : u"The device refused to take a screenshot."_s);
                return;
            }
            buffer_.remove(0, status.consumed);
            if (stage_ == Stage::transport) {
                stage_ = Stage::service;
                socket_->write(*encode_request("exec:screencap -p"));
            } else {
                stage_ = Stage::picture;
            }
        }
        bytes = std::exchange(buffer_, {});
    }
    if (bytes.isEmpty())
        return;
    received_ += bytes.size();
    if (received_ > SCREENSHOT_LIMIT_BYTES) {
        fail(u"more than %1 MiB"_s.arg(SCREENSHOT_LIMIT_BYTES / (1024 * 1024)),
             u"The device sent far more than a screenshot; nothing was saved."_s);
        return;
    }
    tail_ = (tail_ + bytes).right(PNG_TAIL);
    if (!checked_) {
        // Held back until the signature can be checked: a refusal is text, and leaves no file.
        buffer_.append(bytes);
        if (buffer_.size() < PNG_HEAD)
            return;
        if (!starts_as_png(buffer_)) {
            const QString text = non_png_text(buffer_);
            fail(text.isEmpty() ? u"not a PNG picture"_s : text,
                 u"The device sent no picture: a phone that is locked, or shows protected content, may "
                 u"refuse screenshots. Unlock it and try again."_s);
            return;
        }
        checked_ = true;
        QDir().mkpath(QFileInfo(setup_.path).absolutePath());
        file_ = new QSaveFile(setup_.path, this);
        if (!file_->open(QIODevice::WriteOnly)) {
            fail(file_->errorString(), u"The screenshot could not be saved in %1."_s.arg(
                                           QDir::toNativeSeparators(QFileInfo(setup_.path).absolutePath())));
            return;
        }
        bytes = std::exchange(buffer_, {});
    }
    if (file_->write(bytes) != bytes.size())
        fail(file_->errorString(), u"The screenshot could not be saved (is the disk full?)."_s);
}

void ScreenCapture::on_closed() {
    if (stage_ == Stage::finished)
        return;
    if (socket_->bytesAvailable() > 0)
        on_ready_read();
    if (stage_ == Stage::finished)
        return;
    if (stage_ != Stage::picture) {
        fail(u"the server closed the connection"_s, u"The connection to the device was lost."_s);
        return;
    }
    if (!checked_) {
        const QString text = non_png_text(buffer_);
        fail(text.isEmpty() ? u"no picture"_s : text,
             u"The device sent no picture: a phone that is locked may refuse screenshots. Unlock it and "
             u"try again."_s);
        return;
    }
    if (!ends_as_png(tail_)) {
        fail(u"the picture was cut short"_s, u"The screenshot did not arrive whole; try again."_s);
        return;
    }
    if (!file_->commit()) {
        fail(file_->errorString(), u"The screenshot could not be saved (is the disk full?)."_s);
        return;
    }
    file_->deleteLater();
    file_ = nullptr;
    ScreenshotResult result;
    result.success = true;
    result.path = setup_.path;
    result.explanation = u"Screenshot saved."_s;
    end(result);
}

void ScreenCapture::fail(const QString& message, const QString& explanation) {
    if (file_) {
        file_->cancelWriting();
        file_->deleteLater();
        file_ = nullptr;
    }
    ScreenshotResult result;
    result.message = message.simplified();
    result.explanation = explanation;
    end(result);
}

void ScreenCapture::end(ScreenshotResult result) {
    if (stage_ == Stage::finished)
        return;
    stage_ = Stage::finished;
    timer_->stop();
    socket_->disconnect(this);
    socket_->abort();
    Q_EMIT finished(result);
}

} // namespace lumivo
