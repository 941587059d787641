/*
 * Drives one scrcpy process from the event loop, without a thread of its own. The process's
 * signals bring in output lines and the end, which are turned into reported() signals. A stop
 * first asks for termination, and a single-shot timer kills what has not ended by then. `ended_`
 * is set before `ended` is reported, so receivers already see has_ended() as true.
 */
#include "core/mirror/Mirror.h"

#include "core/mirror/OutputClassifier.h"
#include "core/tools/JobProcess.h"

#include <QTimer>

#include <utility>

namespace lumivo {

ProcessSetup mirror_setup(const LaunchInputs& inputs) {
    ProcessSetup setup;
    setup.arguments = {inputs.scrcpy_path, QStringLiteral("-s"), inputs.serial,
                       QStringLiteral("--window-title"), QStringLiteral("Mirror: ") + inputs.model};
    setup.environment = inputs.env;
    setup.hide_console_window = true; // scrcpy's own window is the mirror
    return setup;
}

Mirror::Mirror(LaunchInputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs)) {}

bool Mirror::start() {
    try {
        process_ = JobProcess::start(mirror_setup(inputs_), this).release();
    } catch (const ProcessStartError& e) {
        report(MirrorEvent::error, QString::fromUtf8(e.what()));
        ended_ = true;
        report(MirrorEvent::ended);
        return false;
    }
    connect(process_, &JobProcess::line_read, this, &Mirror::on_line);
    connect(process_, &JobProcess::finished, this, &Mirror::on_finished);
    return true;
}

void Mirror::stop(std::chrono::milliseconds grace) {
    if (!process_ || ended_)
        return;
    process_->request_termination();
    // Only the first stop() sets the deadline: a second one asks for termination again, but
    // neither extends nor shortens the wait.
    if (!grace_) {
        grace_ = new QTimer(this);
        grace_->setSingleShot(true);
        grace_->setTimerType(Qt::PreciseTimer);
        connect(grace_, &QTimer::timeout, this, [this] {
            if (!ended_)
                process_->kill();
        });
        grace_->start(grace);
    }
}

// False before start() as well, so a mirror without a process does not count as exited.
bool Mirror::has_exited() const {
    return ended_ || (process_ && process_->has_exited());
}

void Mirror::on_line(const QString& line) {
    const ClassifiedLine classified = classify_line(line);
    switch (classified.kind) {
    case OutputClass::installing:
        refused_ = false;
        report(MirrorEvent::installing);
        break;
    case OutputClass::install_refused:
        refused_ = true;
        break;
    case OutputClass::installed:
        // A refusal outweighs the success that scrcpy logs after it: "Failure [...]" followed by
        // "INFO: a.apk successfully installed" gives install_failed. The exchange clears the flag,
        // so the next install is judged afresh.
        report(std::exchange(refused_, false) ? MirrorEvent::install_failed : MirrorEvent::installed);
        break;
    case OutputClass::install_failed:
        refused_ = false;
        report(MirrorEvent::install_failed);
        break;
    case OutputClass::error:
        report(MirrorEvent::reported_error, classified.message);
        break;
    case OutputClass::other:
        break;
    }
}

void Mirror::on_finished() {
    ended_ = true;
    // With the end known, a kill still pending from stop() has no purpose.
    if (grace_)
        grace_->stop();
    report(MirrorEvent::ended);
}

void Mirror::report(MirrorEvent event, const QString& message) {
    Q_EMIT reported(MirrorReport{event, inputs_.serial, inputs_.model, message});
}

} // namespace lumivo
