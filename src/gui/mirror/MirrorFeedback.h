#pragma once

#include "core/controller/LumivoController.h"
#include "core/mirror/MirrorReport.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>

namespace lumivo {

// "Success!" or "Failed!": the status bar and the result popup say the same.
QString install_result_text(bool success);
QStringView install_result_color(bool success);

// How the window shows what mirrors report: the status bar's texts and colours, the result popup, the
// error toasts (scrcpy that could not start; an error that scrcpy reported), and the clearing of the
// bar after each result. Cards are left alone: the end of a mirror resets its card where the cards are
// kept.
class MirrorFeedback : public QObject {
    Q_OBJECT
public:
    // How long a result stays in the status bar.
    static constexpr int RESULT_SHOWN_MS = 3000;

    explicit MirrorFeedback(QObject* parent = nullptr);

    void show(const MirrorReport& report);
    // A mirror is about to start: a toast says so at once, before scrcpy's window appears.
    void show_starting(const QString& model);
    // A click that started nothing; the card's own colours are its list's part.
    void show_refusal(LumivoController::MirrorRefusal why, const QString& model);

Q_SIGNALS:
    void status_changed(const QString& text, QStringView color);
    void install_finished(bool success);
    void toast_requested(const QString& text, QStringView color);

private:
    // The devices whose mirror has shown an error: scrcpy that fails says so in two or three lines,
    // and one toast a mirror is enough.
    QSet<QString> failed_;
};

} // namespace lumivo
