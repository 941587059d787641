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
    for (const Running& running : queue_.running_all())
        running.install->disconnect(this);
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
    if (queue_.add(serial, std::move(job)))
        start_next(serial);
    else
        Q_EMIT queue_length_changed(serial, waiting(serial));
    return id;
}

void InstallQueue::start_next(const QString& serial) {
    const std::optional<Job> job = queue_.take_next(serial);
    if (!job)
        return; // a slot of `finished` may have queued, and so started, the next one already
    auto* install = new ApkInstall(port_, serial, job->files, timing_, this);
    install->set_checked_apps(job->facts);
    if (job->bundle)
        install->set_checked_bundle(*job->bundle);
    const quint64 id = job->id;
    queue_.set_running(serial, {install, id});
    connect(install, &ApkInstall::progress, this,
            [this, id, serial](qint64 sent, qint64 total) { Q_EMIT progress(id, serial, sent, total); });
    connect(install, &ApkInstall::finished, this,
            [this, id, serial](const InstallResult& result) { on_finished(serial, id, result); });
    Q_EMIT queue_length_changed(serial, waiting(serial));
    Q_EMIT started(id, serial, job->files);
    install->start();
}

void InstallQueue::on_finished(const QString& serial, quint64 id, const InstallResult& result) {
    const std::optional<Running> running = queue_.running(serial);
    if (!running || running->id != id)
        return;
    running->install->deleteLater(); // it is inside its own signal
    queue_.finish(serial);
    Q_EMIT finished(id, serial, result);
    start_next(serial);
    end_stop_when_idle();
}

void InstallQueue::cancel(quint64 id) {
    for (const QString& serial : queue_.serials()) {
        if (const std::optional<Running> running = queue_.running(serial); running && running->id == id) {
            running->install->cancel();
            return;
        }
        if (queue_.take_waiting(serial, [id](const Job& job) { return job.id == id; })) {
            Q_EMIT queue_length_changed(serial, waiting(serial));
            Q_EMIT finished(id, serial, cancelled_before_start());
            return;
        }
    }
}

void InstallQueue::cancel_device(const QString& serial) {
    QList<quint64> ids;
    for (const Job& job : queue_.waiting_jobs(serial))
        ids.append(job.id);
    const quint64 running = this->running(serial);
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
    const QStringList serials = queue_.serials();
    for (const QString& serial : serials)
        cancel_device(serial);
    end_stop_when_idle();
}

void InstallQueue::end_stop_when_idle() {
    if (!stopping_ || stopped_)
        return;
    if (!queue_.running_all().isEmpty())
        return;
    // Marked now, so that a caller of stop() sees at once that nothing is left to wait for; the
    // signal comes from the loop all the same.
    stopped_ = true;
    stop_bound_->start(0);
}

int InstallQueue::waiting(const QString& serial) const {
    return queue_.waiting(serial);
}

bool InstallQueue::is_busy(const QString& serial) const {
    return running(serial) != 0;
}

quint64 InstallQueue::running(const QString& serial) const {
    const std::optional<Running> running = queue_.running(serial);
    return running ? running->id : 0;
}

} // namespace lumivo
