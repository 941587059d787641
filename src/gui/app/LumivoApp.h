#pragma once

#include "core/adb/AdbVersion.h"
#include "core/controller/LumivoController.h"
#include "core/devices/DeviceMonitor.h"
#include "core/devices/DeviceRecord.h"
#include "core/mirror/MirrorReport.h"
#include "core/update/UpdateCheck.h"

#include <QList>
#include <QPointer>
#include <QStringView>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace lumivo {

class DeviceCard;
class InstallFeedback;
class MirrorFeedback;
class StatusBadge;
class StatusMessages;

inline constexpr int POLL_INTERVAL_MS = 2000;
inline const QString WINDOW_TITLE = QStringLiteral("Lumivo & APK Installer");

// The main window: it builds the widgets, connects them to the controller, and shows what the
// controller says. Everything runs on the UI thread's event loop. Closing the window shuts the
// program down (shut_down: the polling stops, running mirrors are asked to end and installs are
// cancelled); the window closes once the installs have cleaned up on their devices, within the
// controller's bound.
//
// Its parts carry object names, for tests and tools that look at the window from outside:
// "titleLabel", "refreshButton", "adbBadge", "scrcpyBadge", "versionLabel", "deviceCountLabel",
// "separator", "scrollFrame", "emptyFrame" (with "emptyIcon", "emptyTitle", "emptyDescription"),
// "apkStatusFrame", "apkStatusLabel", and the poll timer "pollTimer"; while open, the file dialog
// "installFileDialog" and the question "installEverywhereDialog".
class LumivoApp : public QWidget {
    Q_OBJECT
public:
    // The update check, started once on the UI thread at start-up; it answers later, from the event
    // loop, and is abandoned when `owner` goes. Tests hand in their own.
    using UpdateCheck = std::function<void(QObject* owner, UpdateAnswer answer)>;
    static void check_update_endpoint(QObject* owner, UpdateAnswer answer);

    // `controller`: what the window shows and drives; without one, the window makes its own. One
    // handed in outlives the window, and with it the mirrors it runs.
    explicit LumivoApp(UpdateCheck check_for_update = check_update_endpoint,
                       LumivoController* controller = nullptr);
    ~LumivoApp() override;

    // The reconciliation: shows the monitor's list, rebuilding the cards only when devices came or went.
    void _update_device_list(const DeviceList& devices);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Files dropped outside the cards are for every ready device, after a question.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Start-up and main window
    void _build_ui();
    void _build_header(QVBoxLayout* root);
    void _build_status_row(QVBoxLayout* root);
    void _build_separator(QVBoxLayout* root);
    void _build_list_area(QVBoxLayout* root);
    void _build_status_bar(QVBoxLayout* root);
    void _update_tool_status();
    void _update_count(int count);
    void _build_empty_state();
    QString _missing_adb_message() const;
    QString _missing_scrcpy_message() const;
    void _show_empty();
    void _show_toast(const QString& message, QStringView color);
    void _update_apk_status(const QString& message, QStringView color);
    // The shutdown sequence, once, when the window closes or goes.
    void shut_down();

    // Device polling and list reconciliation
    void _start_polling();
    void _refresh_devices();
    // The Refresh button: a refresh, and every value of every device read again.
    void _refresh_clicked();
    void _on_tools_changed();
    void _on_server_state_changed(DeviceMonitor::ServerState state);
    // Polling and the update check: once, after the first frame (or at once for a window not shown).
    void start_after_first_frame();
    void clear_cards();

    // Mirroring
    void _on_device_click(const DeviceRecord& device, DeviceCard* card);
    void _on_mirror_report(const MirrorReport& report);
    // Asks whether to mirror although scrcpy's adb will restart the running server.
    void _confirm_server_restart(const MirrorAdb& choice, const QString& serial, const QString& model);
    void _show_install_popup(bool success);

    // Installs
    void _install_on(const DeviceRecord& device, const QStringList& files);
    void _choose_apks_for(const DeviceRecord& device);
    void _confirm_install_everywhere(const QStringList& files);
    QString _device_name(const QString& serial) const;

    // Update check
    // Starts the check; the window goes on at once, and a newer version's dialog follows 500 ms after
    // the answer.
    void _check_update_async();
    void _show_update_dialog(const nlohmann::json& metadata);

    // State
    LumivoController* controller_ = nullptr;
    DeviceList current_devices;
    QList<DeviceCard*> device_cards;
    QTimer* _poll_job = nullptr;

    // Widgets
    StatusBadge* adb_badge = nullptr;
    StatusBadge* scrcpy_badge = nullptr;
    QLabel* device_count_label = nullptr;
    QScrollArea* scroll_frame = nullptr;
    QWidget* cards_box = nullptr;
    QFrame* empty_frame = nullptr;
    QLabel* apk_status_label = nullptr;

    MirrorFeedback* mirror_feedback_ = nullptr;
    StatusMessages* status_messages_ = nullptr;
    InstallFeedback* install_feedback_ = nullptr;
    UpdateCheck check_for_update_;
    QVBoxLayout* cards_layout_ = nullptr;
    bool shut_down_ = false;
    bool warm_up_started_ = false;
    bool started_after_first_frame_ = false;
};

} // namespace lumivo
