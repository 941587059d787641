#pragma once

#include "core/controller/LumivoController.h"
#include "core/devices/DeviceRecord.h"
#include "core/mirror/MirrorReport.h"

#include <QStringView>
#include <QWidget>

#include <nlohmann/json.hpp>

class QLabel;
class QVBoxLayout;

namespace lumivo {

class DeviceCardList;
class FileFeedback;
class InstallFeedback;
class MirrorFeedback;
class Questions;
class StatusMessages;
class WindowHeader;
class WifiDialog;
class WifiFeedback;

// The main window: it places its parts, each of which follows the controller by itself, and shows
// what the controller reports (toasts, the status bar, the install popup, the update dialog). Closing
// it shuts the program down (shut_down: polling stops, running mirrors are asked to end and installs
// are cancelled); the window closes once the installs have cleaned up on their devices, within the
// controller's bound.
//
// Its parts carry object names, for tests and tools that look at the window from outside: those of the
// header (WindowHeader), "separator", "scrollFrame" (DeviceCardList, with "emptyFrame": EmptyPanel),
// "apkStatusFrame" and "apkStatusLabel"; while open, the dialogs of Questions.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `controller`: what the window shows and drives. It outlives the window, and with it the mirrors
    // it runs; the window starts its rhythm once the first frame is out.
    explicit MainWindow(LumivoController* controller);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Files dropped outside the cards are for every ready device, after a question.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build_separator(QVBoxLayout* root);
    void add_window_keys();
    void build_status_bar(QVBoxLayout* root);
    void connect_feedback();
    void show_toast(const QString& message, QStringView color);
    void update_apk_status(const QString& message, QStringView color);
    void show_install_popup(bool success);
    // The Refresh button: a refresh, and every value of every device read again.
    void refresh_clicked();
    // Polling and the update check: once, after the first frame (or at once for a window not shown).
    void start_after_first_frame();
    // The shutdown sequence, once, when the window closes or goes.
    void shut_down();

    // Dropped or chosen files, for the controller to install or send; what it refuses is a toast.
    void take_files(const DeviceList& devices, const QStringList& files, FilesOrigin origin);
    void save_screenshot_of(const DeviceRecord& device);
    // Phones over Wi-Fi: the dialog (the header's button, Ctrl+N), and what the cards' menus started.
    void open_wifi_dialog();
    void connect_wifi();

    // A newer version's dialog follows 500 ms after the answer.
    void show_update_dialog(const nlohmann::json& metadata);

    LumivoController* controller_;
    WindowHeader* header_ = nullptr;
    DeviceCardList* device_list_ = nullptr;
    Questions* questions_ = nullptr;
    MirrorFeedback* mirror_feedback_ = nullptr;
    StatusMessages* status_messages_ = nullptr;
    InstallFeedback* install_feedback_ = nullptr;
    FileFeedback* file_feedback_ = nullptr;
    WifiDialog* wifi_dialog_ = nullptr;
    WifiFeedback* wifi_feedback_ = nullptr;
    QLabel* apk_status_label = nullptr;
    bool shut_down_ = false;
    bool warm_up_started_ = false;
};

} // namespace lumivo
