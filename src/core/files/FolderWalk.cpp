#include "core/files/FolderWalk.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace lumivo {

using namespace Qt::StringLiterals;

FolderWalk::FolderWalk(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    // A zero timer fires once the events already waiting have been handled: input and paints go
    // between two turns of the walk.
    turn_timer_.setSingleShot(true);
    turn_timer_.setInterval(0);
    connect(&turn_timer_, &QTimer::timeout, this, &FolderWalk::run_turn);
}

FolderWalk::~FolderWalk() = default;

void FolderWalk::start() {
    if (started_)
        return;
    started_ = true;
    turn_timer_.start();
}

void FolderWalk::abort() {
    started_ = true;
    over_ = true;
    turn_timer_.stop();
    entries_.reset();
}

void FolderWalk::run_turn() {
    if (over_)
        return;
    QElapsedTimer held;
    held.start();
    const qint64 turn_ns = std::chrono::nanoseconds(setup_.turn).count();
    // At least one entry a turn, however slow the disk: the walk always gets on.
    for (qsizetype looked = 0; looked < std::max<qsizetype>(setup_.batch, 1); ++looked) {
        if (looked > 0 && held.nsecsElapsed() >= turn_ns)
            break;
        if (step()) {
            over_ = true;
            entries_.reset();
            // Last: whoever hears it may delete this walk.
            Q_EMIT done(result_);
            return;
        }
    }
    turn_timer_.start();
}

bool FolderWalk::step() {
    if (entries_) {
        if (!entries_->hasNext()) {
            entries_.reset();
            ++top_;
            return false;
        }
        const QFileInfo file = entries_->nextFileInfo();
        if (!file.isReadable())
            return refuse(u"%1 cannot be read."_s.arg(file.filePath()));
        result_.files.append(
            WalkedFile{file.filePath(), root_.relativeFilePath(file.filePath()), top_, file.size()});
        result_.total += file.size();
        if (result_.files.size() > setup_.file_limit)
            return refuse(u"%1 holds more than %2 files: send fewer at a time."_s
                              .arg(QFileInfo(setup_.paths.at(top_)).fileName())
                              .arg(setup_.file_limit));
        return false;
    }
    if (top_ == setup_.paths.size()) {
        if (setup_.paths.isEmpty())
            return refuse(u"There is no file to send."_s);
        if (result_.files.isEmpty())
            return refuse(u"There is no file to send: the folder is empty."_s);
        return true;
    }
    const QString& path = setup_.paths.at(top_);
    const QFileInfo info(path);
    if (!info.exists())
        return refuse(u"%1 is no longer there."_s.arg(path));
    if (info.isFile()) {
        if (!info.isReadable())
            return refuse(u"%1 cannot be read."_s.arg(info.fileName()));
        result_.files.append(WalkedFile{path, QString(), top_, info.size()});
        result_.total += info.size();
        ++top_;
        return false;
    }
    root_ = QDir(path);
    // Links are sent as what they point to, but never followed into folders: a link to a parent
    // would never end.
    entries_ = std::make_unique<QDirIterator>(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                              QDirIterator::Subdirectories);
    return false;
}

bool FolderWalk::refuse(const QString& why) {
    result_.refusal = why;
    result_.files.clear();
    result_.total = 0;
    return true;
}

} // namespace lumivo
