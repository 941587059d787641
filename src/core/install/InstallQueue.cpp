#include "core/install/InstallQueue.h"

#include <QTimer>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

InstallResult cancelled_before_start() {
    InstallResult result;
    result.problem = InstallResult::Problem::cancelled;
    result.message = u"cancelled"_s;
    result.explanation = u"The install was cancelled."_s;
    return result;
}

} // namespace

InstallQueue::InstallQueue(quint16 port, QObject* parent)
    : InstallQueue(port, ApkInstall::Timing{}, parent) {}

InstallQueue::InstallQueue(quint16 port, const ApkInstall::Timing& timing, QObject* parent)
    : QObject(parent), port_(port), timing_(timing) {}

InstallQueue::~InstallQueue() {
    // The installs are children; they go without a word, as the program does.
    for (Device& device : devices_)
        if (device.install)
            device.install->disconnect(this);
}

quint64 InstallQueue::enqueue(const QString& serial, const QList<ApkFacts>& app) {
    QStringList files;
    for (const ApkFacts& apk : app)
        files << apk.file;
    return enqueue_job(serial, {0, files, app, {}});
}

quint64 InstallQueue::enqueue_bundle(const QString& serial, const BundleContents& bundle) {
    return enqueue_job(serial, {0, {bundle.file}, {}, bundle});
}

quint64 InstallQueue::enqueue(const QString& serial, const QStringList& files) {
    return enqueue_job(serial, {0, files, {}, {}});
}

quint64 InstallQueue::enqueue_job(const QString& serial, Job job) {
    const quint64 id = next_id_++;
    job.id = id;
    if (stopping_) {
        QTimer::singleShot(0, this,
                           [this, id, serial] { Q_EMIT finished(id, serial, cancelled_before_start()); });
        return id;
    }
    Device& device = devices_[serial];
    device.waiting.append(job);
    if (device.install)
        Q_EMIT queue_length_changed(serial, waiting(serial));
    else
        start_next(serial);
    return id;
}

void InstallQueue::start_next(const QString& serial) {
    auto it = devices_.find(serial);
    if (it == devices_.end() || it->install)
        return; // a slot of `finished` may have queued, and so started, the next one already
    if (it->waiting.isEmpty()) {
        devices_.erase(it);
        return;
    }
    const Job job = it->waiting.takeFirst();
    auto* install = new ApkInstall(port_, serial, job.files, timing_, this);
    install->set_checked_apps(job.facts);
    if (job.bundle)
        install->set_checked_bundle(*job.bundle);
    it->install = install;
    it->running = job.id;
    const quint64 id = job.id;
    connect(install, &ApkInstall::progress, this,
            [this, id, serial](qint64 sent, qint64 total) { Q_EMIT progress(id, serial, sent, total); });
    connect(install, &ApkInstall::finished, this,
            [this, id, serial](const InstallResult& result) { on_finished(serial, id, result); });
    Q_EMIT queue_length_changed(serial, static_cast<int>(it->waiting.size()));
    Q_EMIT started(id, serial, job.files);
    install->start();
}

void InstallQueue::on_finished(const QString& serial, quint64 id, const InstallResult& result) {
    auto it = devices_.find(serial);
    if (it == devices_.end() || it->running != id)
        return;
    it->install->deleteLater(); // it is inside its own signal
    it->install = nullptr;
    it->running = 0;
    Q_EMIT finished(id, serial, result);
    start_next(serial);
    end_stop_when_idle();
}

void InstallQueue::cancel(quint64 id) {
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->running == id) {
            it->install->cancel();
            return;
        }
        for (qsizetype i = 0; i < it->waiting.size(); ++i) {
            if (it->waiting.at(i).id != id)
                continue;
            it->waiting.removeAt(i);
            const QString serial = it.key();
            Q_EMIT queue_length_changed(serial, waiting(serial));
            Q_EMIT finished(id, serial, cancelled_before_start());
            return;
        }
    }
}

void InstallQueue::cancel_device(const QString& serial) {
    const auto it = devices_.constFind(serial);
    if (it == devices_.constEnd())
        return;
    QList<quint64> ids;
    for (const Job& job : it->waiting)
        ids.append(job.id);
    const quint64 running = it->running;
    for (quint64 id : ids)
        cancel(id);
    if (running)
        cancel(running);
}

void InstallQueue::stop(std::chrono::milliseconds bound) {
    if (stopping_)
        return;
    stopping_ = true;
    stop_bound_ = new QTimer(this);
    stop_bound_->setSingleShot(true);
    stop_bound_->setTimerType(Qt::PreciseTimer);
    connect(stop_bound_, &QTimer::timeout, this, [this] {
        stopped_ = true;
        Q_EMIT stopped();
    });
    stop_bound_->start(bound);
    const QList<QString> serials = devices_.keys();
    for (const QString& serial : serials)
        cancel_device(serial);
    end_stop_when_idle();
}

void InstallQueue::end_stop_when_idle() {
    if (!stopping_ || stopped_)
        return;
    for (const Device& device : std::as_const(devices_)) {
        if (device.install)
            return;
    }
    // Marked now, so that a caller of stop() sees at once that nothing is left to wait for; the
    // signal comes from the loop all the same.
    stopped_ = true;
    stop_bound_->start(0);
}

int InstallQueue::waiting(const QString& serial) const {
    const auto it = devices_.constFind(serial);
    return it == devices_.constEnd() ? 0 : static_cast<int>(it->waiting.size());
}

bool InstallQueue::is_busy(const QString& serial) const {
    return running(serial) != 0;
}

quint64 InstallQueue::running(const QString& serial) const {
    const auto it = devices_.constFind(serial);
    return it == devices_.constEnd() ? 0 : it->running;
}

} // namespace lumivo
