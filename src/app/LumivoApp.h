#pragma once

#include "concurrency/UiPoster.h"
#include "devices/DeviceRecord.h"
#include "mirror/ActiveMirrors.h"
#include "tools/ToolEnvironment.h"
#include "update/UpdateCheck.h"
#include "update/Version.h"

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
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace lumivo {

class DeviceCard;
class StatusBadge;

inline constexpr int POLL_INTERVAL_MS = 2000;
inline const QString WINDOW_TITLE = QStringLiteral("Lumivo & APK Installer");

// The main window and the controller: it holds the program's state and calls the subsystem that
// owns each piece of logic. Everything here runs on the UI thread.
class LumivoApp : public QWidget {
    Q_OBJECT
public:
    // The update check, started once on the UI thread at start-up; it answers later, from the event
    // loop, and is abandoned when `owner` goes. Tests hand in their own.
    using UpdateCheck = std::function<void(QObject* owner, UpdateAnswer answer)>;
    static void check_update_endpoint(QObject* owner, UpdateAnswer answer);

    explicit LumivoApp(UpdateCheck check_for_update = check_update_endpoint);
    ~LumivoApp() override;

    // Shutdown: stop polling, drop the workers' posts, ask running mirrors to end, close the window.
    void destroy();

    // Start-up and main window
    void _build_ui();
    void _update_tool_status();
    void _update_count(int count);
    void _build_empty_state();
    QString _missing_adb_message() const;
    QString _missing_scrcpy_message() const;
    void _show_empty();
    void _show_toast(const QString& message, QStringView color = u"#7A8494");
    void _update_apk_status(const QString& message, QStringView color);

    // Device polling and list reconciliation
    void _start_polling();
    void _refresh_devices();
    void _update_device_list(const DeviceList& devices);
    // A fetch worker's list, numbered as its enumeration started: reconciled unless a list from a
    // later enumeration has already been.
    void _on_devices_listed(quint64 enumeration, const DeviceList& devices);
    // The fetch worker's body: works on its copy of the adb path, never on the window.
    static void _fetch_and_update(const QString& adb, quint64 enumeration, const UiPoster& poster,
                                  LumivoApp* app);

    // Mirroring
    void _on_device_click(const DeviceRecord& device, DeviceCard* card);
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
    std::shared_ptr<ActiveMirrors> mirrors = std::make_shared<ActiveMirrors>();
    QTimer* _poll_job = nullptr;

    // Widgets
    QLabel* title_label = nullptr;
    QPushButton* refresh_button = nullptr;
    StatusBadge* adb_badge = nullptr;
    StatusBadge* scrcpy_badge = nullptr;
    QLabel* version_label = nullptr;
    QLabel* device_count_label = nullptr;
    QFrame* separator = nullptr;
    QScrollArea* scroll_frame = nullptr;
    QWidget* cards_box = nullptr;
    QFrame* empty_frame = nullptr;
    QFrame* apk_status_frame = nullptr;
    QLabel* apk_status_label = nullptr;

    UiPoster poster() const { return poster_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void shut_down();
    void look_up_missing_tools();
    void start_fetch_worker();
    // Polling and the update check: once, after the first frame (or at once for a window not shown).
    void start_after_first_frame();
    void clear_cards();

    UiPoster poster_;
    UpdateCheck check_for_update_;
    QVBoxLayout* cards_layout_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    quint64 enumerations_started_ = 0;
    quint64 last_listed_enumeration_ = 0;
    bool shut_down_ = false;
    bool warm_up_started_ = false;
    bool started_after_first_frame_ = false;
};

} // namespace lumivo
