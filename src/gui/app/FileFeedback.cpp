#include "gui/app/FileFeedback.h"

#include "core/controller/LumivoController.h"
#include "gui/app/StatusMessages.h"
#include "gui/app/Toast.h"
#include "gui/cards/ActivityTexts.h"
#include "gui/theme/Palette.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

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
    connect(controller_, &LumivoController::activity_changed, this, &FileFeedback::on_activity);
    connect(controller_, &LumivoController::result_finished, this, &FileFeedback::on_result);
}

void FileFeedback::on_activity(const QString& serial) {
    if (stopped_)
        return;
    const std::optional<ActivityProgress> sending = controller_->activity(serial).of(ActivityKind::send);
    if (!sending) {
        status_->remove_line(line_key(serial));
        return;
    }
    QString text = u"Sending %1 to %2\u2026 %3%"_s.arg(sending->what, controller_->device_name(serial))
                       .arg(sending->percent);
    if (sending->waiting > 0)
        text += u" (%1 more waiting)"_s.arg(sending->waiting);
    status_->set_line(line_key(serial), text, YELLOW);
}

void FileFeedback::on_result(const QString& serial, const ActivityResult& result) {
    if (stopped_)
        return;
    const QString name = controller_->device_name(serial);
    if (result.kind == ActivityKind::screenshot) {
        on_screenshot(name, result);
        return;
    }
    if (result.kind != ActivityKind::send)
        return;
    const ResultLine shown = result_line(result, name);
    if (!result.ok())
        Q_EMIT toast_requested(shown.details, shown.color);
    status_->show_for(result.ok() ? u"\u2713 Sent to %1"_s.arg(name) : u"\u2717 Not sent"_s, shown.color,
                      timing_.result_shown);
    status_->remove_line(line_key(serial)); // after the result is up: the bar never flashes another text
}

void FileFeedback::on_screenshot(const QString& name, const ActivityResult& result) {
    if (!result.ok() || result.where.isEmpty()) {
        Q_EMIT toast_requested(u"No screenshot of %1: %2"_s.arg(name, result.text), RED);
        return;
    }
    const QString path = result.where.first();
    QString text = u"Screenshot of %1 saved to %2"_s.arg(name, QDir::toNativeSeparators(path));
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
    const QString folder = QFileInfo(path).absolutePath();
    new Toast(window_, text, ACCENT, u"Open Folder"_s, [this, folder] { open_folder_(QUrl::fromLocalFile(folder)); });
}

} // namespace lumivo
