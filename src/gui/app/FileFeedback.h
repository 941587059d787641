#pragma once

#include "core/devices/DeviceRecord.h"
#include "core/files/FileSend.h"
#include "core/files/ScreenCapture.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <chrono>
#include <functional>

class QWidget;

namespace lumivo {

class DeviceCard;
class LumivoController;
class StatusMessages;

// What the window shows of files sent to devices and screenshots taken of them:
// - a send under way: its line in the status bar ("Sending photo.jpg to Pixel 7… 42%") and the thin
//   line along its card's foot; when it ends, its result in the bar for a while, a line on its card
//   (where the files went, as the card's tooltip), and a toast when it failed;
// - a screenshot: the picture also on the clipboard, and a toast that says where it was saved, with a
//   button that opens its folder; or a toast that says why there is none.
class FileFeedback : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds result_shown{3000};
    };
    // Opens a folder in the system's file manager; tests see the folder instead.
    using FolderOpener = std::function<void(const QUrl&)>;

    FileFeedback(LumivoController* controller, StatusMessages* status, QWidget* window);

    void set_timing(const Timing& timing) { timing_ = timing; }
    void set_folder_opener(FolderOpener opener) { open_folder_ = std::move(opener); }
    void attach(DeviceCard* card);
    // Shutdown: sends end unfinished and say nothing more.
    void stop() { stopped_ = true; }

Q_SIGNALS:
    void toast_requested(const QString& text, QStringView color);

private:
    void on_progress(const QString& serial, int percent, int waiting);
    void on_finished(const QString& serial, const FileSendResult& result);
    void on_screenshot(const QString& serial, const ScreenshotResult& result);
    QString name_of(const QString& serial) const;

    LumivoController* controller_;
    StatusMessages* status_;
    QWidget* window_;
    Timing timing_;
    FolderOpener open_folder_;
    QHash<QString, QPointer<DeviceCard>> cards_;
    quint64 results_shown_ = 0;
    bool stopped_ = false;
};

} // namespace lumivo
