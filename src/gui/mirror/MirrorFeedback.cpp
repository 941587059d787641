#include "gui/mirror/MirrorFeedback.h"

#include "core/devices/DisplayText.h"
#include "gui/theme/Palette.h"

#include <QTimer>

namespace lumivo {

QString install_result_text(bool success) {
    return success ? QStringLiteral("Success!") : QStringLiteral("Failed!");
}

QStringView install_result_color(bool success) {
    return success ? ACCENT : RED;
}

MirrorFeedback::MirrorFeedback(QObject* parent) : QObject(parent) {}

void MirrorFeedback::show(const MirrorReport& report) {
    switch (report.event) {
    case MirrorEvent::installing:
        Q_EMIT status_changed(QStringLiteral("Installing..."), YELLOW);
        break;
    case MirrorEvent::installed:
    case MirrorEvent::install_failed: {
        const bool success = report.event == MirrorEvent::installed;
        Q_EMIT status_changed(install_result_text(success), install_result_color(success));
        Q_EMIT install_finished(success);
        // Each result clears the bar on its own schedule: a later result neither cancels nor moves an
        // earlier one's clearing, so the first may blank the second's text. The default coarse timer
        // could fire up to 5 % early.
        QTimer::singleShot(RESULT_SHOWN_MS, Qt::PreciseTimer, this,
                           [this] { Q_EMIT status_changed(QString(), TEXT_MUTED); });
        break;
    }
    case MirrorEvent::error:
        Q_EMIT toast_requested(QStringLiteral("Error: ") + one_line_for_display(report.message), RED);
        break;
    case MirrorEvent::reported_error:
        if (failed_.contains(report.serial))
            break;
        failed_.insert(report.serial);
        // scrcpy's words may carry anything a device or a file name does.
        Q_EMIT toast_requested(QStringLiteral("Mirror of %1 failed: %2")
                                   .arg(report.device, one_line_for_display(report.message)),
                               RED);
        break;
    case MirrorEvent::ended:
        failed_.remove(report.serial);
        break;
    }
}

void MirrorFeedback::show_starting(const QString& model) {
    Q_EMIT toast_requested(QStringLiteral("Launching mirror for %1\u2026").arg(model), ACCENT);
}

void MirrorFeedback::show_refusal(LumivoController::MirrorRefusal why, const QString& model) {
    switch (why) {
    case LumivoController::MirrorRefusal::no_scrcpy:
        Q_EMIT toast_requested(QStringLiteral("scrcpy not found \u2014 see README for setup."), RED);
        break;
    case LumivoController::MirrorRefusal::already_mirroring:
        Q_EMIT toast_requested(QStringLiteral("Already mirroring %1").arg(model), YELLOW);
        break;
    case LumivoController::MirrorRefusal::shutting_down:
        break;
    }
}

} // namespace lumivo
