#pragma once

#include "core/concurrency/DeviceQueue.h"
#include "core/install/ApkInstall.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QTimer;

namespace lumivo {

// Installs on many devices at once, one at a time on each: a package manager takes one app at a time
// (a second session would only wait on the device, and its progress would lie), while devices have
// nothing to share. Each install has a number; the signals name it and its device.
class InstallQueue : public QObject {
    Q_OBJECT
public:
    explicit InstallQueue(quint16 port, QObject* parent = nullptr);
    InstallQueue(quint16 port, const ApkInstall::Timing& timing, QObject* parent = nullptr);
    ~InstallQueue() override;

    // Queues an install of `files` (one APK, or the APKs of one app) on `serial`; it starts at once when
    // the device has nothing else under way. Returns its number (never 0).
    quint64 enqueue(const QString& serial, const QStringList& files);
    // The same, with the manifests of `files` read by the caller (ApkInstall::set_checked_apps).
    quint64 enqueue(const QString& serial, const QList<ApkFacts>& app);
    // A bundle the caller has read (ApkInstall::set_checked_bundle).
    quint64 enqueue_bundle(const QString& serial, const BundleContents& bundle);
    // Ends one install: a waiting one leaves the queue at once (its `finished` comes from within this
    // call), the running one is cancelled (ApkInstall::cancel) and its `finished` follows. Either says
    // `cancelled`. Unknown numbers are ignored.
    void cancel(quint64 id);
    // Cancels everything queued for a device, waiting ones first.
    void cancel_device(const QString& serial);
    // Shutdown: every install is cancelled (waiting ones at once, the running ones clean up on their
    // device as cancel() says), and `stopped` follows once all have ended or `bound` has passed,
    // whichever comes first; never from within this call. An install queued afterwards is cancelled
    // at once. Later calls do nothing.
    void stop(std::chrono::milliseconds bound);
    // stop() was called, and every install has ended or the bound has passed.
    bool is_stopped() const { return stopped_; }

    // Installs waiting behind the one under way on `serial`.
    int waiting(const QString& serial) const;
    bool is_busy(const QString& serial) const;
    // The running install's number on `serial`, or 0.
    quint64 running(const QString& serial) const;

Q_SIGNALS:
    void started(quint64 id, const QString& serial, const QStringList& files);
    void progress(quint64 id, const QString& serial, qint64 sent, qint64 total);
    void finished(quint64 id, const QString& serial, const lumivo::InstallResult& result);
    // The number of installs waiting on `serial` (not counting the running one) changed.
    void queue_length_changed(const QString& serial, int waiting);
    // Once, after stop(): see is_stopped().
    void stopped();

private:
    struct Job {
        quint64 id = 0;
        QStringList files;
        QList<ApkFacts> facts;
        std::optional<BundleContents> bundle;
    };
    struct Running {
        ApkInstall* install = nullptr;
        quint64 id = 0;
    };

    quint64 enqueue_job(const QString& serial, Job job);
    void start_next(const QString& serial);
    void on_finished(const QString& serial, quint64 id, const InstallResult& result);
    void end_stop_when_idle();

    quint16 port_;
    ApkInstall::Timing timing_;
    quint64 next_id_ = 1;
    DeviceQueue<Job, Running> queue_;
    QTimer* stop_bound_ = nullptr;
    bool stopping_ = false;
    bool stopped_ = false;
};

} // namespace lumivo
