#pragma once

#include "FakeAdbServer.h"
#include "core/install/ApkInstall.h"
#include "core/install/InstallQueue.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace lumivo::test {

// An APK as far as anything before the package manager can tell: the ZIP signature, then bytes that
// differ with `seed`, so that a file arriving in the wrong place or order shows in its hash.
inline QString make_apk(const QString& path, qint64 size, quint32 seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QRandomGenerator random(seed);
    std::vector<quint32> words(16 * 1024);
    qint64 written = 0;
    while (written < size) {
        random.fillRange(words.data(), qsizetype(words.size()));
        QByteArray chunk(reinterpret_cast<const char*>(words.data()),
                         qsizetype(words.size() * sizeof(quint32)));
        chunk.truncate(std::min<qint64>(chunk.size(), size - written));
        if (written == 0)
            chunk.replace(0, std::min<qsizetype>(4, chunk.size()), QByteArray("PK\x03\x04", 4));
        written += file.write(chunk);
    }
    return path;
}

inline QByteArray sha256_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The listing line of one ready phone, S, padded as adb pads it.
inline const QByteArray ONE_PHONE =
    "S              device usb:1-1 product:p model:Pixel_8 device:d transport_id:1\n";

// What the install tests stand on: a fake adb server answering from a temporary folder, its devices
// listed, and APKs made in a folder of their own. A test class derives from it, calls set_up() in
// init() and tear_down() in cleanup().
class InstallFixture {
protected:
    // `devices`: the listing's lines after the heading, e.g. "S device usb:1-1\n".
    bool set_up(const QByteArray& devices) {
        dir_ = std::make_unique<QTemporaryDir>();
        apks_ = std::make_unique<QTemporaryDir>();
        server_ = std::make_unique<FakeAdbServer>(dir_->path());
        if (!server_->listen())
            return false;
        server_->set_listing(devices);
        return true;
    }
    void tear_down() {
        server_.reset();
        apks_.reset();
        dir_.reset();
    }
    FakeAdbServer& server() { return *server_; }
    QString apk(const QString& name, qint64 size, quint32 seed = 1) {
        return make_apk(apk_path(name), size, seed);
    }
    // The APKs of one app split in `count` files (app0.apk, app1.apk, …), each of `size` bytes.
    QStringList apks(int count, qint64 size) {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(apk(QStringLiteral("app%1.apk").arg(i), size, static_cast<quint32>(i)));
        return paths;
    }
    QString apk_path(const QString& name) const { return apks_->filePath(name); }
    // Timings short enough for a test that waits for one to pass, long enough for a loaded machine.
    static ApkInstall::Timing quick() {
        using namespace std::chrono_literals;
        ApkInstall::Timing timing;
        timing.step = 5s;
        timing.stalled = 5s;
        timing.verdict = 10s;
        return timing;
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QTemporaryDir> apks_;
    std::unique_ptr<FakeAdbServer> server_;
};

// Every signal of one install, or of a queue, in order. An install's result has the number 0.
struct Journal {
    QStringList lines; // a queue's: "started 1 on A (1 files)", "1 waiting on A", "finished 1 on A"
    QList<std::pair<qint64, qint64>> progress; // an install's: sent, total
    QHash<quint64, InstallResult> results;
    std::optional<InstallResult> result; // the last one
    int finished = 0;
    QSignalSpy spy;

    explicit Journal(ApkInstall& install) : spy(&install, &ApkInstall::finished) {
        QObject::connect(&install, &ApkInstall::progress, &install, [this](qint64 sent, qint64 total) {
            progress.append({sent, total});
        });
        QObject::connect(&install, &ApkInstall::finished, &install,
                         [this](const InstallResult& r) { take(0, r); });
    }
    explicit Journal(InstallQueue& queue) : spy(&queue, &InstallQueue::finished) {
        QObject::connect(
            &queue, &InstallQueue::started, &queue,
            [this](quint64 id, const QString& serial, const QStringList& files) {
                lines.append(
                    QStringLiteral("started %1 on %2 (%3 files)").arg(id).arg(serial).arg(files.size()));
            });
        QObject::connect(&queue, &InstallQueue::finished, &queue,
                         [this](quint64 id, const QString& serial, const InstallResult& r) {
                             take(id, r);
                             lines.append(
                                 QStringLiteral("finished %1 on %2%3")
                                     .arg(id)
                                     .arg(serial, r.success ? QString() : QStringLiteral(" (failed)")));
                         });
        QObject::connect(&queue, &InstallQueue::queue_length_changed, &queue,
                         [this](const QString& serial, int waiting) {
                             lines.append(QStringLiteral("%1 waiting on %2").arg(waiting).arg(serial));
                         });
    }
    // A real event loop: qWaitFor sleeps between its turns, which would throttle the stream.
    bool ended(quint64 id = 0, int ms = 30000) {
        const QDeadlineTimer deadline(ms);
        while (!results.contains(id) && !deadline.hasExpired())
            spy.wait(int(std::max<qint64>(1, deadline.remainingTime())));
        return results.contains(id);
    }
    // An install's progress: strictly growing, of one total, and ending at it.
    bool steady(qint64 total) const {
        qint64 last = 0;
        for (const auto& [sent, of] : progress) {
            if (of != total || sent <= last || sent > total)
                return false;
            last = sent;
        }
        return last == total;
    }

private:
    void take(quint64 id, const InstallResult& r) {
        results.insert(id, r);
        result = r;
        ++finished;
    }
};

} // namespace lumivo::test
