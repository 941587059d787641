#include "core/install/DeviceUpload.h"

#include "core/adb/AdbExchange.h"
#include "core/adb/AdbProtocol.h"
#include "core/install/InstallProtocol.h"
#include "core/install/ZipArchive.h"

#include <QTcpSocket>
#include <QTimer>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

// Read a chunk of the file only while less than this waits in the socket's buffer: the system takes
// bytes as fast as the device does, and memory stays flat whatever the file's size.
constexpr qint64 LOW_WATER = 256 * 1024;
constexpr qint64 CHUNK = 64 * 1024; // also the sync protocol's largest DATA chunk
// A server that is there answers its version at once.
constexpr std::chrono::milliseconds SERVER_CHECK{2000};

} // namespace

DeviceUpload::DeviceUpload(const Setup& setup, QObject* parent)
    : QObject(parent), setup_(setup), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &DeviceUpload::on_timeout);
}

DeviceUpload::~DeviceUpload() = default;

void DeviceUpload::start() {
    file_.setFileName(setup_.file);
    QString problem;
    if (setup_.file.isEmpty())
        queued_all_ = true;
    else if (!setup_.entry.isEmpty())
        problem = open_entry();
    else if (!file_.open(QIODevice::ReadOnly))
        problem = u"the file can no longer be read (%1)"_s.arg(file_.errorString());
    else if (file_.size() != setup_.size)
        problem = u"the file's size changed from %1 to %2 bytes"_s.arg(setup_.size).arg(file_.size());
    else
        source_ = &file_;
    if (!problem.isEmpty()) {
        QTimer::singleShot(0, this, [this, problem] { finish(Result::Outcome::file_changed, problem); });
        return;
    }
    // The opening has the same bound as sending: counted again from each answer.
    connection_.opening(AdbExchange::open(
        this, setup_.port, {"host:transport:" + setup_.serial, setup_.service}, setup_.stalled,
        [this](const AdbHandover& opened) { on_opened(opened); },
        [this](const AdbResult& result) { on_refused(result); }));
}

// An APK or an expansion file inside a bundle, streamed from the archive as it is read.
QString DeviceUpload::open_entry() {
    QString why;
    archive_ = ZipArchive::open(setup_.file, &why);
    if (!archive_)
        return u"the bundle can no longer be read: %1"_s.arg(why);
    const std::optional<ZipArchive::Entry> entry = archive_->find(setup_.entry);
    if (!entry || entry->size != setup_.size)
        return u"the bundle changed: %1 is no longer in it as it was"_s.arg(setup_.entry);
    entry_ = archive_->stream(*entry);
    source_ = entry_.get();
    return {};
}

void DeviceUpload::abort() {
    if (server_check_)
        server_check_->abandon();
    if (stage_ == Stage::finished)
        return;
    stage_ = Stage::finished;
    timer_->stop();
    connection_.close(this);
    close_source();
}

void DeviceUpload::close_source() {
    source_ = nullptr;
    entry_.reset();
    archive_.reset();
    file_.close();
}

void DeviceUpload::on_opened(const AdbHandover& opened) {
    stage_ = Stage::streaming;
    socket_ = connection_.take(opened);
    buffer_ = opened.leftover;
    connect(socket_, &QTcpSocket::readyRead, this, &DeviceUpload::on_ready_read);
    connect(socket_, &QTcpSocket::bytesWritten, this, &DeviceUpload::on_bytes_written);
    connect(socket_, &QTcpSocket::disconnected, this, &DeviceUpload::on_disconnected);
    arm_timer();
    if (setup_.framing == Framing::sync) {
        const std::optional<QByteArray> send = sync_send(setup_.remote_path);
        if (!send) {
            finish(Result::Outcome::service_refused, u"the remote path is too long"_s);
            return;
        }
        write(*send, false);
    }
    pump();
    if (stage_ != Stage::finished)
        take_answer();
    if (opened.closed)
        on_disconnected();
}

void DeviceUpload::on_refused(const AdbResult& result) {
    switch (result.outcome) {
    case AdbResult::Outcome::no_server:
        finish(Result::Outcome::no_server, result.message);
        return;
    case AdbResult::Outcome::timed_out:
        on_timeout();
        return;
    case AdbResult::Outcome::failed:
        finish(result.refused_request == 0 ? Result::Outcome::device_missing
                                           : Result::Outcome::service_refused,
               result.message);
        return;
    case AdbResult::Outcome::ok:
    case AdbResult::Outcome::broken:
        break;
    }
    finish(Result::Outcome::connection_lost, result.message);
}

void DeviceUpload::on_ready_read() {
    if (stage_ == Stage::finished)
        return;
    buffer_.append(socket_->readAll());
    arm_timer();
    take_answer();
}

void DeviceUpload::take_answer() {
    if (setup_.framing == Framing::sync)
        check_sync_answer();
    else if (buffer_.size() > ADB_REPLY_LIMIT_BYTES)
        finish(Result::Outcome::connection_lost, u"the device said more than any answer holds"_s);
}

void DeviceUpload::pump() {
    while (stage_ == Stage::streaming && !queued_all_ && socket_->bytesToWrite() < LOW_WATER) {
        const qint64 left = setup_.size - read_;
        // The last chunk asks one byte more than is left: getting it means the file grew.
        const qint64 wanted = left > CHUNK ? CHUNK : left + 1;
        const QByteArray chunk = source_->read(wanted);
        if (chunk.size() > left) {
            finish(Result::Outcome::file_changed, u"the file grew while it was sent"_s);
            return;
        }
        if (chunk.size() < std::min(wanted, left)) {
            finish(Result::Outcome::file_changed,
                   file_.error() != QFileDevice::NoError || (entry_ && !entry_->errorString().isEmpty())
                       ? u"the file could not be read (%1)"_s.arg(source_->errorString())
                       : u"the file shrank while it was sent"_s);
            return;
        }
        read_ += chunk.size();
        if (setup_.framing == Framing::sync && !chunk.isEmpty())
            write(sync_request("DATA", static_cast<quint32>(chunk.size())), false);
        if (!chunk.isEmpty())
            write(chunk, true);
        if (read_ == setup_.size) {
            queued_all_ = true;
            close_source();
            if (setup_.framing == Framing::sync)
                write(sync_request("DONE", setup_.mtime), false);
        }
    }
    if (stage_ == Stage::streaming && queued_all_ && socket_->bytesToWrite() == 0) {
        stage_ = Stage::answering;
        arm_timer();
        if (setup_.framing == Framing::sync)
            check_sync_answer();
    }
}

void DeviceUpload::write(const QByteArray& bytes, bool payload) {
    if (stage_ == Stage::finished)
        return;
    in_flight_.emplace_back(bytes.size(), payload);
    if (socket_->write(bytes) != bytes.size())
        finish(Result::Outcome::connection_lost, socket_->errorString());
}

void DeviceUpload::on_bytes_written(qint64 bytes) {
    if (stage_ == Stage::finished)
        return;
    const qint64 before = sent_;
    while (bytes > 0 && !in_flight_.empty()) {
        auto& [count, payload] = in_flight_.front();
        const qint64 taken = std::min(bytes, count);
        if (payload)
            sent_ += taken;
        count -= taken;
        bytes -= taken;
        if (count == 0)
            in_flight_.pop_front();
    }
    arm_timer();
    if (sent_ != before)
        Q_EMIT progress(sent_);
    if (stage_ == Stage::streaming)
        pump();
}

void DeviceUpload::check_sync_answer() {
    if (buffer_.isEmpty())
        return;
    const SyncStatus status = read_sync_status(buffer_);
    if (status.progress == ReadProgress::incomplete)
        return;
    if (status.progress == ReadProgress::malformed || (status.okay && !queued_all_)) {
        finish(Result::Outcome::connection_lost,
               status.error.isEmpty() ? u"the device answered before the file was sent"_s : status.error);
        return;
    }
    if (!status.okay) {
        // adbd says FAIL as soon as it cannot write, and then reads on until DONE: stop at once.
        finish(Result::Outcome::sync_failed, status.message);
        return;
    }
    socket_->write(sync_request("QUIT", 0));
    socket_->flush();
    finish(Result::Outcome::answered);
}

void DeviceUpload::on_disconnected() {
    if (stage_ == Stage::finished)
        return;
    if (socket_->isOpen()) // a failed write closes the socket before it says so
        buffer_.append(socket_->readAll());
    if (setup_.framing == Framing::sync) {
        check_sync_answer();
        if (stage_ != Stage::finished)
            finish(Result::Outcome::connection_lost, u"the connection closed before the device answered"_s);
        return;
    }
    if (buffer_.trimmed().isEmpty())
        finish(Result::Outcome::connection_lost, u"the connection closed before the device answered"_s);
    else
        finish(Result::Outcome::answered);
}

void DeviceUpload::on_timeout() {
    finish(Result::Outcome::timed_out,
           stage_ == Stage::answering ? u"no answer from the device"_s : u"nothing moved"_s);
}

void DeviceUpload::arm_timer() {
    timer_->start(stage_ == Stage::answering ? setup_.verdict : setup_.stalled);
}

void DeviceUpload::finish(Result::Outcome outcome, const QString& message) {
    if (stage_ == Stage::finished || stage_ == Stage::checking_server)
        return;
    Result result;
    result.outcome = outcome;
    result.message = message;
    result.answer = buffer_;
    result.all_sent = stage_ == Stage::answering;
    if (outcome == Result::Outcome::connection_lost)
        check_server(std::move(result));
    else
        end(result);
}

// A server that is killed drops its connections just as a pulled cable does: only asking it again
// tells the two apart.
void DeviceUpload::check_server(Result result) {
    timer_->stop();
    connection_.close(this);
    close_source();
    stage_ = Stage::checking_server;
    server_check_ =
        AdbExchange::start(this, setup_.port, {QByteArrayLiteral("host:version")}, AdbExchange::Reply::frame,
                           SERVER_CHECK, [this, result](const AdbResult& answer) mutable {
                               server_check_ = nullptr; // it ends itself
                               if (answer.outcome == AdbResult::Outcome::no_server) {
                                   result.outcome = Result::Outcome::server_stopped;
                                   result.message = u"the adb server stopped"_s;
                               }
                               end(result);
                           });
}

void DeviceUpload::end(const Result& result) {
    if (stage_ == Stage::finished)
        return;
    abort();
    // The owner may end this object from its slot (deleteLater): nothing of ours is used after it.
    Q_EMIT done(result);
}

} // namespace lumivo
