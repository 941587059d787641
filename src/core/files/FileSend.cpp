#include "core/files/FileSend.h"

#include "core/adb/AdbExchange.h"
#include "core/files/FileSendPlan.h"
#include "core/files/SyncListing.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;
using Problem = FileSendResult::Problem;
using Outcome = DeviceUpload::Result::Outcome;

QString server_gone() {
    return u"Lumivo cannot reach the adb server; it may have stopped."_s;
}

QString device_gone() {
    return u"The device is no longer available: check that it is plugged in and allows USB debugging."_s;
}

// Drag sources send paths such as "Photos/." and "Photos/..": cleaned, they name what they point to.
QStringList cleaned(const QStringList& paths) {
    QStringList clean;
    clean.reserve(paths.size());
    for (const QString& path : paths)
        clean.append(QDir::cleanPath(path));
    return clean;
}

} // namespace

FileSend::FileSend(quint16 port, const QString& serial, const QStringList& paths, const Timing& timing,
                   QObject* parent)
    : QObject(parent), port_(port), serial_(serial), paths_(cleaned(paths)), timing_(timing) {}

FileSend::~FileSend() {
    stop_step();
}

void FileSend::start() {
    if (started_)
        return;
    started_ = true;
    FolderWalk::Setup setup;
    setup.paths = paths_;
    setup.file_limit = FILE_LIMIT;
    setup.batch = timing_.walk_batch;
    setup.turn = timing_.walk_turn;
    walk_ = new FolderWalk(setup, this);
    connect(walk_, &FolderWalk::done, this, [this](const FolderWalk::Result& walked) {
        walk_->deleteLater();
        walk_ = nullptr;
        on_walked(walked);
    });
    walk_->start();
}

void FileSend::on_walked(const FolderWalk::Result& walked) {
    if (walked.refusal) {
        finish(failure(Problem::rejected_file, *walked.refusal, *walked.refusal));
        return;
    }
    items_ = walked.files;
    total_ = walked.total;
    listing_ = new SyncListing(port_, serial_.toUtf8(), DOWNLOAD_FOLDER.toByteArray(), timing_.step, this);
    QStringList names;
    for (const QString& path : std::as_const(paths_))
        names.append(remote_name(path));
    listing_->set_filter(
        [filter = ClashFilter(names)](const QString& lowered) { return filter.may_clash(lowered); });
    connect(listing_, &SyncListing::done, this, [this](const SyncListing::Result& result) {
        listing_->deleteLater();
        listing_ = nullptr;
        using Listed = SyncListing::Result::Outcome;
        if (result.outcome == Listed::no_server)
            finish(failure(Problem::no_server, result.message, server_gone()));
        else if (result.outcome == Listed::device_missing)
            finish(failure(Problem::device_missing, result.message, device_gone()));
        else if (result.outcome == Listed::failed)
            finish(failure(Problem::connection_lost, result.message,
                           u"Lumivo could not look into the device's Download folder."_s));
        if (!result.ok)
            return;
        QSet<QString> taken;
        for (const SyncEntry& entry : result.entries)
            taken.insert(entry.name); // lower-cased by the filter
        on_listing(taken);
    });
    listing_->start();
}

void FileSend::on_listing(const QSet<QString>& listed) {
    QSet<QString> taken = listed;
    for (const QString& path : std::as_const(paths_)) {
        const QString name = free_name(remote_name(path), QFileInfo(path).isDir(), taken);
        taken.insert(name.toLower()); // two dropped files of one name both arrive
        remote_tops_.append(QString::fromUtf8(DOWNLOAD_FOLDER) + u'/' + name);
    }
    send_next();
}

void FileSend::send_next() {
    if (next_ == items_.size()) {
        scan_next();
        return;
    }
    const WalkedFile& item = items_.at(next_);
    DeviceUpload::Setup setup;
    setup.port = port_;
    setup.serial = serial_.toUtf8();
    setup.service = "sync:";
    setup.framing = DeviceUpload::Framing::sync;
    setup.file = item.local;
    setup.size = item.size;
    const QString remote = item.relative.isEmpty() ? remote_tops_.at(item.top)
                                                   : remote_tops_.at(item.top) + u'/' + item.relative;
    setup.remote_path = remote.toUtf8();
    setup.mtime = static_cast<quint32>(QFileInfo(item.local).lastModified().toSecsSinceEpoch());
    setup.stalled = timing_.stalled;
    setup.verdict = timing_.stalled;
    upload_ = new DeviceUpload(setup, this);
    connect(upload_, &DeviceUpload::progress, this,
            [this](qint64 sent) { Q_EMIT progress(done_bytes_ + sent, total_); });
    connect(upload_, &DeviceUpload::done, this, [this](const DeviceUpload::Result& result) {
        upload_->deleteLater();
        upload_ = nullptr;
        if (result.outcome != Outcome::answered) {
            finish(from_upload(result));
            return;
        }
        done_bytes_ += items_.at(next_).size;
        ++next_;
        send_next();
    });
    upload_->start();
}

void FileSend::scan_next() {
    if (next_scan_ == remote_tops_.size()) {
        FileSendResult result;
        result.success = true;
        result.scanned = all_scanned_;
        result.explanation = u"Sent to the Download folder."_s;
        finish(result);
        return;
    }
    const QByteArray path = remote_tops_.at(next_scan_++).toUtf8();
    exchange_ =
        AdbExchange::start(this, port_, {"host:transport:" + serial_.toUtf8(), media_scan_service(path)},
                           AdbExchange::Reply::until_close, timing_.step, [this](const AdbResult& result) {
                               exchange_ = nullptr;
                               // The files are there either way: a scanner that did not
                               // answer only delays their showing in the gallery.
                               if (!result.ok() || !result.payload.contains("Broadcast completed"))
                                   all_scanned_ = false;
                               scan_next();
                           });
}

void FileSend::cancel() {
    if (finished_ || cancelling_)
        return;
    started_ = true;
    stop_step();
    const FileSendResult result =
        failure(Problem::cancelled, u"cancelled"_s, u"Sending the files was cancelled."_s);
    cancelling_ = true; // from here on only this ends it
    QTimer::singleShot(0, this, [this, result] { finish(result); });
}

void FileSend::stop_step() {
    if (walk_) {
        walk_->abort();
        walk_->deleteLater();
    }
    if (listing_)
        listing_->abort();
    if (upload_)
        upload_->abort();
    if (exchange_)
        exchange_->abandon();
    walk_ = nullptr;
    listing_ = nullptr;
    upload_ = nullptr;
    exchange_ = nullptr;
}

void FileSend::finish(FileSendResult result) {
    if (finished_)
        return;
    finished_ = true;
    result.remote_paths = remote_tops_;
    result.files_sent = static_cast<int>(next_);
    Q_EMIT finished(result);
}

FileSendResult FileSend::failure(Problem problem, const QString& message, const QString& explanation) const {
    FileSendResult result;
    result.problem = problem;
    result.message = message.simplified();
    result.explanation = explanation;
    return result;
}

FileSendResult FileSend::from_upload(const DeviceUpload::Result& result) const {
    const QString name = QFileInfo(items_.value(next_).local).fileName();
    switch (result.outcome) {
    case Outcome::answered:
        break;
    case Outcome::no_server:
        return failure(Problem::no_server, result.message, server_gone());
    case Outcome::device_missing:
        return failure(Problem::device_missing, result.message, device_gone());
    case Outcome::service_refused:
    case Outcome::sync_failed:
        return failure(Problem::device_refused, result.message,
                       u"The device could not store %1 (is its storage full?)."_s.arg(name));
    case Outcome::file_changed:
        return failure(Problem::file_changed, result.message,
                       u"%1 changed while it was being sent; wait until it is completely written, then try "
                       u"again."_s.arg(name));
    case Outcome::server_stopped:
        return failure(
            Problem::no_server, result.message,
            u"The adb server stopped while %1 was sent: start it again, then try again."_s.arg(name));
    case Outcome::timed_out:
        return failure(Problem::timed_out, result.message, u"The device stopped responding."_s);
    case Outcome::connection_lost:
        break;
    }
    return failure(Problem::connection_lost, result.message,
                   u"The connection to the device was lost while %1 was sent; was it unplugged?"_s.arg(name));
}

} // namespace lumivo
