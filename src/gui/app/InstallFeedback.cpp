#include "gui/app/InstallFeedback.h"

#include "core/controller/LumivoController.h"
#include "core/devices/DisplayText.h"
#include "gui/app/StatusMessages.h"
#include "gui/cards/DeviceCard.h"
#include "gui/mirror/MirrorFeedback.h"
#include "gui/theme/Palette.h"

#include <QTimer>

namespace lumivo {

namespace {

using Problem = InstallResult::Problem;

QString line_key(const QString& serial) {
    return QStringLiteral("install:") + serial;
}

// adb's own code (or words), and what it means in plain words when we know.
// A sentence starts with a capital, whoever wrote it.
QString as_sentence(QString text) {
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// The package manager's code and what it means; without a code, the explanation written for what went
// wrong says it once (the message is the same thing in the words of the layer that saw it).
QString reason_of(const InstallResult& result) {
    if (result.problem == Problem::result_unknown)
        return result.explanation;
    // The code and the message are the device's words: marked as any device text is.
    const QString code = one_line_for_display(result.code);
    if (code.isEmpty())
        return as_sentence(result.explanation.isEmpty() ? one_line_for_display(result.message)
                                                        : result.explanation);
    return result.explanation.isEmpty() ? code : code + QStringLiteral(": ") + result.explanation;
}

} // namespace

InstallFeedback::InstallFeedback(LumivoController* controller, StatusMessages* status, QWidget* window)
    : QObject(window), controller_(controller), status_(status), window_(window) {
    connect(controller_, &LumivoController::devices_changed, this, &InstallFeedback::on_devices);
    connect(controller_, &LumivoController::install_progress, this, &InstallFeedback::on_progress);
    connect(controller_, &LumivoController::install_finished, this, &InstallFeedback::on_finished);
}

void InstallFeedback::attach(DeviceCard* card) {
    const QString serial = card->device().serial();
    cards_.insert(serial, card);
    names_.insert(serial, card->device().display_model());
    // A card built anew while its device installs shows where the install is, and what the last one did.
    if (const std::optional<InstallActivity> install = controller_->activity(serial).install)
        card->set_install_progress(install->percent);
    if (const auto it = results_.constFind(serial); it != results_.cend())
        card->set_install_result(it->line, it->color, it->details);
    const auto put_away = [this, serial] { dismiss(serial); };
    connect(card, &DeviceCard::clicked, this, put_away);
    connect(card, &DeviceCard::install_requested, this, put_away);
    connect(card, &DeviceCard::install_dialog_requested, this, put_away);
}

void InstallFeedback::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    if (!controller_->installing().isEmpty())
        status_->show(QStringLiteral("shutdown"), QStringLiteral("Cancelling installs\u2026"), YELLOW);
}

void InstallFeedback::on_devices(const DeviceList& devices) {
    for (const DeviceRecord& device : devices)
        names_.insert(device.serial(), device.display_model());
}

void InstallFeedback::on_progress(const QString& serial, int percent, int waiting) {
    if (stopped_)
        return;
    // Every byte has gone: the package manager checks the app now, which may take a while.
    QString text = percent >= 100 ? QStringLiteral("Verifying on %1\u2026").arg(name_of(serial))
                                  : QStringLiteral("Installing %1 on %2\u2026 %3%")
                                        .arg(what_of(serial), name_of(serial))
                                        .arg(percent);
    if (waiting > 0)
        text += QStringLiteral(" (%1 more waiting)").arg(waiting);
    status_->set_line(line_key(serial), text, YELLOW);
    if (DeviceCard* card = card_of(serial))
        card->set_install_progress(percent);
}

void InstallFeedback::on_finished(const QString& serial, const InstallResult& result) {
    if (stopped_)
        return;
    const QString taken = what_of(serial);
    const QString what = taken.isEmpty() ? QStringLiteral("The install") : taken;
    const QString name = name_of(serial);
    const int waiting = controller_->installs_waiting(serial);
    if (DeviceCard* card = card_of(serial))
        card->set_install_progress(waiting > 0 ? 0 : -1);

    const bool unknown = result.problem == Problem::result_unknown;
    const QStringView color = result.success ? ACCENT : unknown ? YELLOW : RED;
    CardResult shown;
    shown.color = color.toString();
    QString outcome;
    if (result.success) {
        outcome = QStringLiteral("\u2713 Installed");
        shown.line = QStringLiteral("\u2713 %1 installed").arg(what);
        shown.details = QStringLiteral("%1 was installed on %2.").arg(what, name);
    } else if (unknown) {
        outcome = QStringLiteral("? Result unknown: ") + result.explanation;
        shown.line = QStringLiteral("? %1: result unknown").arg(what);
        shown.details =
            QStringLiteral("%1 on %2: the result is unknown. %3").arg(what, name, result.explanation);
    } else {
        outcome = QStringLiteral("\u2717 ") + reason_of(result);
        shown.line = QStringLiteral("\u2717 %1: %2").arg(what, reason_of(result));
        shown.details = QStringLiteral("%1 on %2 failed. %3").arg(what, name, reason_of(result));
    }

    // Each result holds the bar for its own while, then what still runs shows again.
    const QString key = QStringLiteral("result:%1").arg(++results_shown_);
    status_->show(key, unknown ? QStringLiteral("Result unknown") : install_result_text(result.success),
                  color);
    QTimer::singleShot(timing_.result_shown, Qt::PreciseTimer, this, [this, key] { status_->remove(key); });
    status_->remove_line(line_key(serial)); // after the result is up: the bar never flashes another text
    if (!result.success)
        Q_EMIT toast_requested(shown.details, color);
    results_.insert(serial, shown);
    if (DeviceCard* card = card_of(serial))
        card->set_install_result(shown.line, color, shown.details);

    batch_.append({name, what, outcome, shown.color, result.success});
    // The next install queued on this device starts right after this signal: the batch goes on.
    // While its result is told, this device still counts as installing.
    QStringList others = controller_->installing();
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

void InstallFeedback::dismiss(const QString& serial) {
    results_.remove(serial);
    if (DeviceCard* card = card_of(serial))
        card->clear_install_result();
}

QString InstallFeedback::what_of(const QString& serial) const {
    const std::optional<InstallActivity> install = controller_->activity(serial).install;
    return install ? install->what : QString();
}

QString InstallFeedback::name_of(const QString& serial) const {
    const auto it = names_.constFind(serial);
    return it != names_.cend() ? *it : one_line_for_display(serial);
}

DeviceCard* InstallFeedback::card_of(const QString& serial) const {
    return cards_.value(serial).data();
}

} // namespace lumivo
