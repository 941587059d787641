#include "gui/app/FileFeedback.h"

#include "core/controller/LumivoController.h"
#include "core/devices/DisplayText.h"
#include "gui/app/StatusMessages.h"
#include "gui/app/Toast.h"
#include "gui/cards/DeviceCard.h"
#include "gui/theme/Palette.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

QString line_key(const QString& serial) {
    return u"send:"_s + serial;
}

} // namespace

FileFeedback::FileFeedback(LumivoController* controller, StatusMessages* status, QWidget* window)
    : QObject(window), controller_(controller), status_(status), window_(window),
      open_folder_([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setObjectName(u"fileFeedback"_s);
    connect(controller_, &LumivoController::send_progress, this, &FileFeedback::on_progress);
    connect(controller_, &LumivoController::send_finished, this, &FileFeedback::on_finished);
    connect(controller_, &LumivoController::screenshot_finished, this, &FileFeedback::on_screenshot);
}

void FileFeedback::attach(DeviceCard* card) {
    cards_.insert(card->device().serial(), card);
    if (const std::optional<InstallActivity> sending = controller_->activity(card->device().serial()).sending)
        card->set_install_progress(sending->percent);
}

void FileFeedback::on_progress(const QString& serial, int percent, int waiting) {
    if (stopped_)
        return;
    const std::optional<InstallActivity> sending = controller_->activity(serial).sending;
    QString text = u"Sending %1 to %2\u2026 %3%"_s.arg(sending ? sending->what : u"files"_s, name_of(serial))
                       .arg(percent);
    if (waiting > 0)
        text += u" (%1 more waiting)"_s.arg(waiting);
    status_->set_line(line_key(serial), text, YELLOW);
    if (DeviceCard* card = cards_.value(serial))
        card->set_install_progress(percent);
}

void FileFeedback::on_finished(const QString& serial, const FileSendResult& result) {
    if (stopped_)
        return;
    const std::optional<InstallActivity> sending = controller_->activity(serial).sending;
    const QString what = sending ? sending->what : u"The files"_s;
    const QString name = name_of(serial);
    const QStringView color = result.success ? ACCENT : RED;
    QString line;
    QString details;
    QString bar;
    if (result.success) {
        line = u"\u2713 %1 sent to Download"_s.arg(what);
        details = u"On %1: %2"_s.arg(name, result.remote_paths.join(u", "_s));
        if (!result.scanned)
            details +=
                u". The media scanner did not answer: pictures may take a while to show in the gallery."_s;
        bar = u"\u2713 Sent to %1"_s.arg(name);
    } else {
        const QString why = result.explanation + (result.message.isEmpty() || result.message == u"cancelled"_s
                                                      ? QString()
                                                      : u" (%1)"_s.arg(one_line_for_display(result.message)));
        line = u"\u2717 %1: %2"_s.arg(what, why);
        details = u"%1 could not be sent to %2. %3"_s.arg(what, name, why);
        bar = u"\u2717 Not sent"_s;
        Q_EMIT toast_requested(details, color);
    }
    const QString key = u"send-result:%1"_s.arg(++results_shown_);
    status_->show(key, bar, color);
    QTimer::singleShot(timing_.result_shown, Qt::PreciseTimer, this, [this, key] { status_->remove(key); });
    status_->remove_line(line_key(serial)); // after the result is up: the bar never flashes another text
    if (DeviceCard* card = cards_.value(serial)) {
        card->set_install_progress(-1);
        card->set_install_result(line, color, details);
    }
}

void FileFeedback::on_screenshot(const QString& serial, const ScreenshotResult& result) {
    if (stopped_)
        return;
    const QString name = name_of(serial);
    if (!result.success) {
        QString text = u"No screenshot of %1: %2"_s.arg(name, result.explanation);
        if (!result.message.isEmpty())
            text += u" (%1)"_s.arg(one_line_for_display(result.message));
        Q_EMIT toast_requested(text, RED);
        return;
    }
    QString text = u"Screenshot of %1 saved to %2"_s.arg(name, QDir::toNativeSeparators(result.path));
    if (!result.picture.isNull()) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setImage(result.picture);
        // Some platforms take nothing (no clipboard owner under offscreen, a busy X selection).
        const QMimeData* held = clipboard->mimeData();
        if (held && held->hasImage())
            text += u", and copied"_s;
    } else if (result.too_large_to_copy) {
        text += u"; it is too large to copy"_s;
    }
    const QString folder = QFileInfo(result.path).absolutePath();
    new Toast(window_, text, ACCENT, u"Open Folder"_s,
              [this, folder] { open_folder_(QUrl::fromLocalFile(folder)); });
}

QString FileFeedback::name_of(const QString& serial) const {
    if (const DeviceCard* card = cards_.value(serial))
        return card->device().display_model();
    return one_line_for_display(serial);
}

} // namespace lumivo
