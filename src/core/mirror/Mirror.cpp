#include "core/mirror/Mirror.h"

#include "core/mirror/OutputClassifier.h"
#include "core/tools/CreationFlags.h"
#include "core/tools/MirrorProcess.h"

#include <QTimer>

namespace lumivo {

QStringList mirror_arguments(const LaunchInputs& inputs) {
    return {inputs.scrcpy_path, QStringLiteral("-s"), inputs.serial, QStringLiteral("--window-title"),
            QStringLiteral("Mirror: ") + inputs.model};
}

Mirror::Mirror(LaunchInputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs)) {}

bool Mirror::start() {
    try {
        process_ =
            MirrorProcess::start(mirror_arguments(inputs_), inputs_.env, _creation_flags(), this).release();
    } catch (const ProcessStartError& e) {
        report(MirrorEvent::error, QString::fromUtf8(e.what()));
        ended_ = true;
        report(MirrorEvent::ended);
        return false;
    }
    connect(process_, &MirrorProcess::line_read, this, &Mirror::on_line);
    connect(process_, &MirrorProcess::finished, this, &Mirror::on_finished);
    return true;
}

void Mirror::stop(std::chrono::milliseconds grace) {
    if (!process_ || ended_)
        return;
    process_->request_termination();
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

bool Mirror::has_exited() const {
    return ended_ || (process_ && process_->has_exited());
}

void Mirror::on_line(const QString& line) {
    switch (classify_line(line)) {
    case OutputClass::installing:
        report(MirrorEvent::installing);
        break;
    case OutputClass::success:
        report(MirrorEvent::installed);
        break;
    case OutputClass::failure:
        report(MirrorEvent::install_failed);
        break;
    case OutputClass::other:
        break;
    }
}

void Mirror::on_finished() {
    ended_ = true;
    if (grace_)
        grace_->stop();
    report(MirrorEvent::ended);
}

void Mirror::report(MirrorEvent event, const QString& message) {
    Q_EMIT reported(MirrorReport{event, inputs_.serial, inputs_.model, message});
}

} // namespace lumivo
