#include "core/files/ScreenCapture.h"

#include "core/adb/AdbExchange.h"
#include "core/files/ScreenshotFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStorageInfo>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype PNG_HEAD = 24; // the signature and the IHDR chunk's size
constexpr qsizetype PNG_TAIL = 12;
// What one decode may allocate, in MiB: a picture of the largest size allowed is refused by its header
// before that.
constexpr int DECODE_LIMIT_MIB = 1024;

QString folder_of(const QString& path) {
    return QFileInfo(path).absolutePath();
}

} // namespace

ScreenCapture::ScreenCapture(const Setup& setup, QObject* parent)
    : QObject(parent), setup_(setup), timer_(new QTimer(this)), whole_timer_(new QTimer(this)) {
    for (QTimer* timer : {timer_, whole_timer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(timer_, &QTimer::timeout, this, &ScreenCapture::stalled);
    // A device that sends a byte now and then never stalls, and would hold the action for ever.
    connect(whole_timer_, &QTimer::timeout, this, [this] {
        fail(u"no whole picture within %1 s"_s.arg(setup_.timing.whole.count() / 1000.0),
             u"The device took too long to send its screen; try again."_s);
    });
}

ScreenCapture::~ScreenCapture() {
    delete file_; // removes what was written
}

void ScreenCapture::start() {
    whole_timer_->start(setup_.timing.whole);
    connection_.opening(AdbExchange::open(
        this, setup_.port, {"host:transport:" + setup_.serial, QByteArrayLiteral("exec:screencap -p")},
        setup_.timing.stalled, [this](const AdbHandover& opened) { on_opened(opened); },
        [this](const AdbResult& result) { on_refused(result); }));
}

void ScreenCapture::on_opened(const AdbHandover& opened) {
    stage_ = Stage::picture;
    QTcpSocket* socket = connection_.take(opened);
    timer_->start(setup_.timing.stalled);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket->readAll()); });
    connect(socket, &QTcpSocket::disconnected, this, &ScreenCapture::on_closed);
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
    timer_->start(setup_.timing.stalled);
    received_ += received.size();
    if (received_ > SCREENSHOT_LIMIT_BYTES) {
        fail(u"more than %1 MiB"_s.arg(SCREENSHOT_LIMIT_BYTES / (1024 * 1024)),
             u"The device sent far more than a screenshot; nothing was saved."_s);
        return;
    }
    tail_ = (tail_ + received).right(PNG_TAIL);
    if (checked_) {
        write(received);
        return;
    }
    // Held back until the header can be checked: a refusal is text, and leaves no file.
    buffer_.append(received);
    if (buffer_.size() < 8 || (starts_as_png(buffer_) && buffer_.size() < PNG_HEAD))
        return;
    const std::optional<QSize> size = png_size(buffer_);
    if (!size) {
        const QString text = starts_as_png(buffer_) ? QString() : non_png_text(buffer_);
        fail(text.isEmpty() ? u"not a PNG picture"_s : text,
             u"The device sent no picture: a phone that is locked, or shows protected content, may "
             u"refuse screenshots. Unlock it and try again."_s);
        return;
    }
    if (size->width() > SCREENSHOT_SIDE_LIMIT || size->height() > SCREENSHOT_SIDE_LIMIT) {
        fail(u"a picture of %1 × %2"_s.arg(size->width()).arg(size->height()),
             u"The device sent far more than a screenshot; nothing was saved."_s);
        return;
    }
    checked_ = true;
    if (open_file())
        write(std::exchange(buffer_, {}));
}

bool ScreenCapture::open_file() {
    const QString folder = folder_of(setup_.path);
    QDir().mkpath(folder);
    // Hidden beside the picture, so that taking its name is a rename on one disk.
    file_ = new QTemporaryFile(folder + u"/.lumivo-screenshot-XXXXXX.part"_s);
    if (file_->open())
        return true;
    fail_to_save(file_->errorString());
    return false;
}

void ScreenCapture::write(const QByteArray& bytes) {
    if (file_->write(bytes) != bytes.size())
        fail_to_save(file_->errorString());
}

void ScreenCapture::on_closed() {
    if (stage_ == Stage::finished)
        return;
    if (connection_.socket()->bytesAvailable() > 0)
        take(connection_.socket()->readAll());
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
    store();
}

// Decodes the picture once (what does not decode is not kept), then gives it its name.
void ScreenCapture::store() {
    if (!file_->flush()) {
        fail_to_save(file_->errorString());
        return;
    }
    file_->seek(0);
    QImageReader::setAllocationLimit(DECODE_LIMIT_MIB);
    QImageReader reader(file_, "png");
    const QSize size = reader.size();
    const bool copyable = qint64(size.width()) * size.height() <= CLIPBOARD_PIXEL_LIMIT;
    QImage picture = reader.read();
    if (picture.isNull()) {
        fail(reader.errorString(), u"The device sent a damaged picture; nothing was saved."_s);
        return;
    }
    file_->close();
    const QString folder = folder_of(setup_.path);
    const QString wanted = QFileInfo(setup_.path).fileName();
    QString saved;
    // A rename never replaces a file: two captures that end at once take two names.
    for (int number = 1; number <= SCREENSHOT_NUMBER_LIMIT && saved.isEmpty(); ++number) {
        const QString candidate = folder + u'/' + numbered_name(wanted, number);
        if (file_->rename(candidate))
            saved = candidate;
        else if (!QFileInfo::exists(candidate))
            break; // refused for another reason than a name taken
    }
    if (saved.isEmpty()) {
        fail_to_save(file_->errorString());
        return;
    }
    file_->setAutoRemove(false);
    delete file_;
    file_ = nullptr;
    ScreenshotResult result;
    result.success = true;
    result.path = saved;
    result.explanation = u"Screenshot saved."_s;
    if (copyable)
        result.picture = std::move(picture);
    else
        result.too_large_to_copy = true;
    end(result);
}

void ScreenCapture::stalled() {
    fail(u"no picture came"_s, u"The device did not send its screen; try again."_s);
}

void ScreenCapture::fail_to_save(const QString& message) {
    const QString folder = folder_of(setup_.path);
    const QStorageInfo storage(folder);
    const bool disk_full = file_ && file_->error() == QFileDevice::ResourceError;
    fail(message,
         save_failure_text(folder, disk_full, storage.isValid() ? storage.bytesAvailable() : -1, received_));
}

void ScreenCapture::fail(const QString& message, const QString& explanation) {
    delete file_; // removes what was written
    file_ = nullptr;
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
    whole_timer_->stop();
    connection_.close(this);
    Q_EMIT finished(result);
}

} // namespace lumivo
