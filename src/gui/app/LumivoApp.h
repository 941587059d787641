#pragma once

#include "core/adb/AdbVersion.h"
#include "core/concurrency/UiPoster.h"
#include "core/devices/DeviceMonitor.h"
#include "core/devices/DeviceRecord.h"
#include "core/mirror/ActiveMirrors.h"
#include "core/tools/ToolEnvironment.h"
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
class MirrorFeedback;
class StatusBadge;

inline constexpr int POLL_INTERVAL_MS = 2000;
inline const QString WINDOW_TITLE = QStringLiteral("Lumivo & APK Installer");

// The main window and the controller: it holds the program's state and calls the subsystem that
// owns each piece of logic. Everything here runs on the UI thread; the devices come from the adb
// server through the DeviceMonitor, on the same event loop. Closing the window shuts the
// program down (shut_down: the polling stops, workers' posts are dropped, running mirrors are asked
// to end).
//
// Its parts carry object names, for tests and tools that look at the window from outside:
// "titleLabel", "refreshButton", "adbBadge", "scrcpyBadge", "versionLabel", "deviceCountLabel",
// "separator", "scrollFrame", "emptyFrame" (with "emptyIcon", "emptyTitle", "emptyDescription"),
// "apkStatusFrame", "apkStatusLabel", and the poll timer "pollTimer".
class LumivoApp : public QWidget {
    Q_OBJECT
public:
    // The update check, started once on the UI thread at start-up; it answers later, from the event
    // loop, and is abandoned when `owner` goes. Tests hand in their own.
    using UpdateCheck = std::function<void(QObject* owner, UpdateAnswer answer)>;
    static void check_update_endpoint(QObject* owner, UpdateAnswer answer);

    // `mirrors`: the table of running mirrors, shared with the launch workers; the window terminates
    // what still runs in it when it closes.
    explicit LumivoApp(UpdateCheck check_for_update = check_update_endpoint,
                       std::shared_ptr<ActiveMirrors> mirrors = std::make_shared<ActiveMirrors>());
    ~LumivoApp() override;

    // The reconciliation: shows the monitor's list, rebuilding the cards only when devices came or went.
    void _update_device_list(const DeviceList& devices);

protected:
    void closeEvent(QCloseEvent* event) override;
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
    void look_up_missing_tools();
    void _on_server_state_changed(DeviceMonitor::ServerState state);
    // Polling and the update check: once, after the first frame (or at once for a window not shown).
    void start_after_first_frame();
    void clear_cards();

    // Mirroring
    void _on_device_click(const DeviceRecord& device, DeviceCard* card);
    void _launch_mirror(const QString& serial, const QString& model, QPointer<DeviceCard> card,
                        std::shared_ptr<MirrorReservation> reservation, const Environment& env);
    // Asks whether to mirror although scrcpy's adb will restart the running server.
    void _confirm_server_restart(const MirrorAdb& choice, const QString& model,
                                 std::function<void(bool go_on)> answer);
    void _show_install_popup(bool success);

    // Update check
    // Starts the check; the window goes on at once, and a newer version's dialog follows 500 ms after
    // the answer.
    void _check_update_async();
    void _show_update_dialog(const nlohmann::json& metadata);

    // State
    std::optional<QString> adb_path;
    std::optional<QString> scrcpy_path;
    Environment tool_env;
    DeviceList current_devices;
    QList<DeviceCard*> device_cards;
    std::shared_ptr<ActiveMirrors> mirrors;
    QTimer* _poll_job = nullptr;

    // Widgets
    StatusBadge* adb_badge = nullptr;
    StatusBadge* scrcpy_badge = nullptr;
    QLabel* device_count_label = nullptr;
    QScrollArea* scroll_frame = nullptr;
    QWidget* cards_box = nullptr;
    QFrame* empty_frame = nullptr;
    QLabel* apk_status_label = nullptr;

    UiPoster poster_;
    MirrorFeedback* mirror_feedback_ = nullptr;
    UpdateCheck check_for_update_;
    QVBoxLayout* cards_layout_ = nullptr;
    DeviceMonitor* monitor_ = nullptr;
    bool shut_down_ = false;
    bool warm_up_started_ = false;
    bool started_after_first_frame_ = false;
};

} // namespace lumivo
