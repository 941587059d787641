#pragma once

#include "core/devices/DeviceRecord.h"
#include "core/install/ApkInstall.h"
#include "gui/app/InstallSummary.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <chrono>

class QWidget;

namespace lumivo {

class DeviceCard;
class LumivoController;
class StatusMessages;

// What the window shows of the installs it asked for (a drop on a card, its menu, every device):
// - while one runs: its line in the status bar ("Installing app.apk on Pixel 7… 42%", then "Verifying
//   on Pixel 7…" once every byte has gone) and the thin line along its card's foot;
// - when it ends: its result in the status bar for Timing::result_shown, then whatever still runs;
//   a toast when it failed; and a line on its card ("✗ app.apk: …", the whole reason as the card's
//   tooltip) that stays until the card is clicked or dropped on again, or its next install ends;
// - when several overlapped (every device at once, installs queued behind one another), one summary
//   of them all once the last has ended, rather than a popup each.
// The mirror's own install feedback (what scrcpy reports) is MirrorFeedback's, not this.
//
// It follows the controller's install signals itself; the window hands it each card it builds.
class InstallFeedback : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds result_shown{3000};
    };

    // `window`: the owner of the summary; `status`: the status bar's messages.
    InstallFeedback(LumivoController* controller, StatusMessages* status, QWidget* window);

    void set_timing(const Timing& timing) { timing_ = timing; }

    // A card built for a device: it shows where its device's install is and its last result, and a
    // click or a drop on it puts the result away.
    void attach(DeviceCard* card);
    // Shutdown: installs are being cancelled; from now on nothing more is shown of them.
    void stop();

Q_SIGNALS:
    void toast_requested(const QString& text, QStringView color);

private:
    // The result line of a card, kept per device so that a card built anew shows it too.
    struct CardResult {
        QString line;
        QString color;
        QString details;
    };

    void on_devices(const DeviceList& devices);
    void on_progress(const QString& serial, int percent, int waiting);
    void on_finished(const QString& serial, const InstallResult& result);
    void dismiss(const QString& serial);
    // The file (or "N files") the device installs now, as the controller's table says.
    QString what_of(const QString& serial) const;
    QString name_of(const QString& serial) const;
    DeviceCard* card_of(const QString& serial) const;

    LumivoController* controller_;
    StatusMessages* status_;
    QWidget* window_;
    Timing timing_;
    QHash<QString, QString> names_; // serial to the name shown for it
    QHash<QString, CardResult> results_;
    QHash<QString, QPointer<DeviceCard>> cards_;
    QList<InstallSummary::Row> batch_; // the results since nothing ran
    QPointer<InstallSummary> summary_;
    quint64 results_shown_ = 0;
    bool stopped_ = false;
};

} // namespace lumivo
