#pragma once

#include "core/controller/DeviceActivity.h"
#include "gui/app/InstallSummary.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <chrono>

class QWidget;

namespace lumivo {

class LumivoController;
class StatusMessages;

// What the window shows of the installs it asked for (a drop on a card, its menu, every device),
// besides the cards (DeviceCardList shows each device's work on its card):
// - while one runs: its line in the status bar ("Installing app.apk on Pixel 7… 42%", then "Verifying
//   on Pixel 7…" once every byte has gone);
// - when it ends: its result in the status bar for Timing::result_shown, then whatever still runs;
//   a toast when it failed;
// - when several overlapped (every device at once, installs queued behind one another), one summary
//   of them all once the last has ended, rather than a popup each.
// The mirror's own install feedback (what scrcpy reports) is MirrorFeedback's, not this.
// It follows the controller's activity signals itself.
class InstallFeedback : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds result_shown{3000};
    };

    // `window`: the owner of the summary; `status`: the status bar's messages.
    InstallFeedback(LumivoController* controller, StatusMessages* status, QWidget* window);

    void set_timing(const Timing& timing) { timing_ = timing; }
    // Shutdown: installs are being cancelled; from now on nothing more is shown of them.
    void stop();

Q_SIGNALS:
    void toast_requested(const QString& text, QStringView color);

private:
    void on_activity(const QString& serial);
    void on_result(const QString& serial, const ActivityResult& result);

    LumivoController* controller_;
    StatusMessages* status_;
    QWidget* window_;
    Timing timing_;
    QList<InstallSummary::Row> batch_; // the results since nothing ran
    QPointer<InstallSummary> summary_;
    bool stopped_ = false;
};

} // namespace lumivo
