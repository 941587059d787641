#include "gui/app/InstallFeedback.h"

#include "core/controller/LumivoController.h"
#include "gui/app/StatusMessages.h"
#include "gui/cards/ActivityTexts.h"
#include "gui/mirror/MirrorFeedback.h"
#include "gui/theme/Palette.h"

namespace lumivo {

namespace {

QString line_key(const QString& serial) {
    return QStringLiteral("install:") + serial;
}

} // namespace

InstallFeedback::InstallFeedback(LumivoController* controller, StatusMessages* status, QWidget* window)
    : QObject(window), controller_(controller), status_(status), window_(window) {
    connect(controller_, &LumivoController::activity_changed, this, &InstallFeedback::on_activity);
    connect(controller_, &LumivoController::result_finished, this, &InstallFeedback::on_result);
}

void InstallFeedback::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    if (!controller_->doing(ActivityKind::install).isEmpty())
        status_->show(QStringLiteral("shutdown"), QStringLiteral("Cancelling installs\u2026"), YELLOW);
}

void InstallFeedback::on_activity(const QString& serial) {
    if (stopped_)
        return;
    const std::optional<ActivityProgress> install = controller_->activity(serial).of(ActivityKind::install);
    if (!install) {
        status_->remove_line(line_key(serial));
        return;
    }
    const QString name = controller_->device_name(serial);
    // Every byte has gone: the package manager checks the app now, which may take a while.
    QString text = install->percent >= 100 ? QStringLiteral("Verifying on %1\u2026").arg(name)
                                           : QStringLiteral("Installing %1 on %2\u2026 %3%")
                                                 .arg(install->what, name)
                                                 .arg(install->percent);
    if (install->waiting > 0)
        text += QStringLiteral(" (%1 more waiting)").arg(install->waiting);
    status_->set_line(line_key(serial), text, YELLOW);
}

void InstallFeedback::on_result(const QString& serial, const ActivityResult& result) {
    if (stopped_ || result.kind != ActivityKind::install)
        return;
    const QString name = controller_->device_name(serial);
    const std::optional<ActivityProgress> install = controller_->activity(serial).of(ActivityKind::install);
    const int waiting = install ? install->waiting : 0;
    const bool unknown = result.outcome == ActivityOutcome::unknown;
    const ResultLine shown = result_line(result, name);

    // Each result holds the bar for its own while, then what still runs shows again.
    status_->show_for(unknown ? QStringLiteral("Result unknown") : install_result_text(result.ok()), shown.color,
                      timing_.result_shown);
    status_->remove_line(line_key(serial)); // after the result is up: the bar never flashes another text
    if (!result.ok())
        Q_EMIT toast_requested(shown.details, shown.color);

    const QString outcome = result.ok() ? QStringLiteral("\u2713 Installed")
                            : unknown   ? QStringLiteral("? Result unknown: ") + result.text
                                        : QStringLiteral("\u2717 ") + result.text;
    batch_.append({name, result.what, outcome, shown.color.toString(), result.ok()});
    // The next install queued on this device starts right after this signal: the batch goes on.
    // While its result is told, this device still counts as installing.
    QStringList others = controller_->doing(ActivityKind::install);
    others.removeOne(serial);
    if (waiting > 0 || !others.isEmpty())
        return;
    if (batch_.size() > 1) {
        if (summary_)
            summary_->close();
        summary_ = InstallSummary::open(window_, batch_);
    }
    batch_.clear();
}

} // namespace lumivo
