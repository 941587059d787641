#pragma once

#include "core/controller/DeviceActivity.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <chrono>
#include <functional>

class QWidget;

namespace lumivo {

class LumivoController;
class StatusMessages;

// What the window shows of files sent to devices and screenshots taken of them, besides the cards
// (DeviceCardList shows each device's work on its card):
// - a send under way: its line in the status bar ("Sending photo.jpg to Pixel 7… 42%"); when it ends,
//   its result in the bar for a while, and a toast when it failed;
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
    // Shutdown: sends end unfinished and say nothing more.
    void stop() { stopped_ = true; }

Q_SIGNALS:
    void toast_requested(const QString& text, QStringView color);

private:
    void on_activity(const QString& serial);
    void on_result(const QString& serial, const ActivityResult& result);
    void on_screenshot(const QString& name, const ActivityResult& result);

    LumivoController* controller_;
    StatusMessages* status_;
    QWidget* window_;
    Timing timing_;
    FolderOpener open_folder_;
    bool stopped_ = false;
};

} // namespace lumivo
