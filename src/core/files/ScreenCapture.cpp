#include "core/files/ScreenCapture.h"

#include "core/adb/AdbExchange.h"
#include "core/files/ScreenshotFile.h"

#include <QDir>
#include <QFileInfo>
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
    : QObject(parent), setup_(setup), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &ScreenCapture::stalled);
}

ScreenCapture::~ScreenCapture() {
    if (file_)
        file_->cancelWriting();
}

void ScreenCapture::start() {
    exchange_ = AdbExchange::open(
        this, setup_.port, {"host:transport:" + setup_.serial, QByteArrayLiteral("exec:screencap -p")},
        setup_.stalled, [this](const AdbHandover& opened) { on_opened(opened); },
        [this](const AdbResult& result) { on_refused(result); });
}

void ScreenCapture::on_opened(const AdbHandover& opened) {
    stage_ = Stage::picture;
    socket_ = opened.socket;
    timer_->start(setup_.stalled);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { take(socket_->readAll()); });
    connect(socket_, &QTcpSocket::disconnected, this, &ScreenCapture::on_closed);
    take(opened.leftover);
    if (opened.closed)
        on_closed();
}

void ScreenCapture::on_refused(const AdbResult& result) {
    if (result.outcome == AdbResult::Outcome::no_server)
        fail(result.message, u"Lumivo cannot reach the adb server; it may have stopped."_s);
    else if (result.outcome == AdbResult::Outcome::timed_out)
        stalled();
    else if (result.refused_request == 0)
        fail(result.message, u"The device is no longer available: check that it is plugged in."_s);
    else if (result.refused_request || result.outcome == AdbResult::Outcome::failed)
        fail(result.message, u"The device refused to take a screenshot."_s);
    else
        fail(u"the server closed the connection"_s, u"The connection to the device was lost."_s);
}

void ScreenCapture::take(const QByteArray& received) {
    if (stage_ == Stage::finished || received.isEmpty())
        return;
    timer_->start(setup_.stalled);
    QByteArray bytes = received;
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
        take(socket_->readAll());
    if (stage_ == Stage::finished)
        return;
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

void ScreenCapture::stalled() {
    fail(u"no picture came"_s, u"The device did not send its screen; try again."_s);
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
    if (exchange_)
        exchange_->abandon();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    Q_EMIT finished(result);
}

} // namespace lumivo
