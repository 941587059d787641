#pragma once

#include "core/adb/AdbVersion.h"
#include "core/controller/ActivityTable.h"
#include "core/controller/ControllerSetup.h"
#include "core/controller/DeviceActivity.h"
#include "core/devices/DeviceMonitor.h"
#include "core/devices/DeviceRecord.h"
#include "core/files/FileSend.h"
#include "core/files/ScreenCapture.h"
#include "core/install/ApkInstall.h"
#include "core/mirror/Mirror.h"
#include "core/mirror/MirrorReport.h"
#include "core/tools/ToolEnvironment.h"
#include "core/tools/ToolLayout.h"
#include "core/wifi/WifiLink.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

class QTimer;

namespace lumivo {

class DeviceFiles;
class InstallQueue;
class MirrorSet;

// Mirroring would restart the running adb server (scrcpy's adb speaks another version): the user is
// asked first.
struct ServerRestartQuestion {
    QString serial;
    QString model; // fit for one line
    int server_version = 0;
    int client_version = 0;

    bool operator==(const ServerRestartQuestion&) const = default;
};

// What the program knows and does, without a widget: the tools found, the device monitor, the running
// mirrors and the installs, and the rhythm (polling, the update check). The window calls its
// operations and shows what its signals say; a new feature is one more operation here and a widget
// that calls it.
class LumivoController : public QObject {
    Q_OBJECT
public:
    // Why a click on a device started no mirror.
    enum class MirrorRefusal {
        no_scrcpy,         // scrcpy was not found
        already_mirroring, // the device's mirror runs, is about to start, or its question is open
        shutting_down,     // stop_all() has run
    };
    Q_ENUM(MirrorRefusal)

    // How long shutdown waits at most for the installs' cleanups on their devices.
    static constexpr std::chrono::milliseconds SHUTDOWN_BOUND{1000};

    explicit LumivoController(QObject* parent = nullptr);
    explicit LumivoController(ControllerSetup setup, QObject* parent = nullptr);
    ~LumivoController() override;

    // The rhythm, once (the window calls it after its first frame): a poll now and then one per poll
    // interval, and the update check.
    void start();
    // One poll: tools that were missing are looked for again, and the monitor starts (the first time
    // adb is there) or ticks.
    void poll();
    // The Refresh button: a poll, and every value of every device read again.
    void refresh();

    // A click on a device. False when refused (mirror_refused says why). Otherwise the device's mirror
    // state follows: starting, or asking with server_restart_asked, which answer_server_restart() ends.
    bool request_mirror(const DeviceRecord& device);
    // The user's answer: the mirror starts, or the device is idle again.
    void answer_server_restart(const QString& serial, bool restart);

    // How the files came: a refusal says how to try again the same way.
    enum class InstallWay { dropped, chosen };
    Q_ENUM(InstallWay)
    // APKs and app bundles for a device (a drop on its card, or its menu). The APKs of one package make
    // one install, those of different packages one install each, and each bundle one of its own.
    // Checked first, all of them: a file that is no app, a set of APKs a phone would refuse (two bases,
    // a split without its base), or a device that cannot take an install now, is refused at once with
    // the reason in `why`, and nothing is sent. Otherwise the installs queue behind any other on the same
    // device; devices install side by side.
    bool install_apks(const DeviceRecord& device, const QStringList& files, QString* why = nullptr,
                      InstallWay way = InstallWay::dropped);
    // The devices an install on "every device" goes to: those that are ready.
    DeviceList ready_devices() const;
    // Installs waiting on the device behind the one under way.
    int installs_waiting(const QString& serial) const;

    // Files and folders for a device's Download folder (a drop on its card, or its menu). A device
    // that cannot take them now is refused at once, with the reason in `why`. Otherwise the send queues
    // behind any other on the same device; see FileSend for the names chosen there.
    bool send_files(const DeviceRecord& device, const QStringList& paths, QString* why = nullptr);
    // A screenshot of the device into screenshot_dir(), named by the device and the time; the answer
    // comes with screenshot_finished. Refused (with `why`) while one is under way on the device.
    bool save_screenshot(const DeviceRecord& device, QString* why = nullptr);
    // Where screenshots go: "Lumivo" in the user's Pictures folder, unless set otherwise.
    QString screenshot_dir() const;
    void set_screenshot_dir(const QString& dir) { screenshot_dir_ = dir; }
    DeviceFiles* files() const { return files_; }

    // Shutdown: polling and the update check end, every mirror is asked to end, every install is
    // cancelled as a failure ends one (its session abandoned, its pushed copy removed); nothing starts
    // any more. `stopped` follows once the installs have ended, within SHUTDOWN_BOUND.
    void stop_all();
    // stop_all() has run and nothing is left to wait for: the program may end now.
    bool has_stopped() const;

    // Phones over Wi-Fi. Each way checks what the user typed before anything is sent: false, with the
    // reason in `why`, when it is not an address (or a code). What follows comes with
    // wifi_progress_changed.
    bool connect_wifi(const QString& typed_address, QString* why = nullptr);
    bool pair_wifi(const QString& typed_address, const QString& code, QString* why = nullptr);
    // A fresh QR pairing: the phone that scans its text pairs and connects. The text is shown, never kept.
    QString pair_wifi_by_qr();
    // Ends the pairing or connection under way (the dialog closed); its secrets go with it.
    void cancel_wifi();
    // A network transport the server holds (a card's Disconnect, or an offline address in the dialog).
    void disconnect_wifi(const QString& serial);
    // A USB phone to Wi-Fi; `ip` when the user typed the phone's address, since it could not be read.
    void switch_to_wifi(const DeviceRecord& device, const QString& ip = {});
    // The dialog is open: what the server can do is asked (once per server connection) and the nearby
    // list is followed; nothing is asked while it is closed.
    void watch_nearby(bool on);
    // What the server can do for phones over the network, and where the way under way stands.
    WifiLink::Support wifi_support() const { return wifi_->support(); }
    const WifiProgress& wifi_progress() const { return wifi_->progress(); }

    DeviceActivity activity(const QString& serial) const { return activities_.of(serial); }
    // The devices with an install under way (while its result is told, that device still counts).
    QStringList installing() const { return activities_.installing(); }
    const std::optional<QString>& adb_path() const { return adb_path_; }
    const std::optional<QString>& scrcpy_path() const { return scrcpy_path_; }
    // Where a tool is looked for, as the user is told when it is missing.
    ToolPlace tool_place(BundledTool tool) const;
    DeviceMonitor::ServerState server_state() const;
    quint16 server_port() const;

    DeviceMonitor* monitor() const { return monitor_; }
    MirrorSet* mirrors() const { return mirrors_; }
    InstallQueue* installs() const { return installs_; }

Q_SIGNALS:
    // adb or scrcpy was found (or, at the first poll, what was found then).
    void tools_changed();
    void devices_changed(const lumivo::DeviceList& devices);
    void server_state_changed(lumivo::DeviceMonitor::ServerState state);
    // The adb server answered, or could not be reached: a refresh has its answer (at once without adb).
    void server_answered();
    // Each change of a device's mirror state.
    void mirror_state_changed(const QString& serial, lumivo::MirrorState state);
    void mirror_refused(const QString& serial, const QString& model,
                        lumivo::LumivoController::MirrorRefusal why);
    void server_restart_asked(const lumivo::ServerRestartQuestion& question);
    // A mirror is about to start; its reports follow.
    void mirror_starting(const QString& serial, const QString& model);
    // Every report of every mirror, in order; `ended` comes last and once the device is free again.
    void mirror_reported(const lumivo::MirrorReport& report);
    // An install began on the device: `what` names its file (or "N files").
    void install_started(const QString& serial, const QString& what);
    // Its share of bytes sent, 0 to 100, and how many installs wait behind it on the device.
    void install_progress(const QString& serial, int percent, int waiting);
    void install_finished(const QString& serial, const lumivo::InstallResult& result);
    // Files began to go to the device (`what`: a name, or "N items"), their share sent, how they ended.
    void send_started(const QString& serial, const QString& what);
    void send_progress(const QString& serial, int percent, int waiting);
    void send_finished(const QString& serial, const lumivo::FileSendResult& result);
    void screenshot_finished(const QString& serial, const lumivo::ScreenshotResult& result);
    // Phones over Wi-Fi: what the server can do, where the way under way stands, the nearby phones
    // and offline network addresses (while watched), the end of a disconnect (`why` empty once the
    // server let go) and of a USB phone's switch (its `address`, or `why` not), and a switch that
    // needs the phone's address from the user.
    void wifi_support_changed(lumivo::WifiLink::Support support);
    void wifi_progress_changed(const lumivo::WifiProgress& progress);
    void wifi_nearby_changed(const QList<lumivo::NearbyService>& services, const QStringList& offline);
    void wifi_disconnected(const QString& serial, const QString& why);
    void wifi_switched(const QString& serial, const QString& address, const QString& why);
    void wifi_address_needed(const QString& serial);
    // Once after stop_all(), from the event loop: see has_stopped(). Mirrors are not waited for.
    void stopped();
    // The update check found a newer version; `metadata` is the endpoint's whole answer.
    void update_available(const nlohmann::json& metadata);

private:
    struct PendingMirror {
        LaunchInputs inputs;
        MirrorAdb choice;
    };
    void look_up_missing_tools();
    void start_mirror(const LaunchInputs& inputs);
    void on_mirror_report(const MirrorReport& report);
    void set_mirror_state(const QString& serial, MirrorState state);
    void check_for_update();
    void connect_files();
    // Why the device cannot take files now (`doing`: "files", "a screenshot"), or no value.
    std::optional<QString> not_ready(const DeviceRecord& device, const QString& doing) const;

    ControllerSetup setup_;
    std::optional<QString> adb_path_;
    std::optional<QString> scrcpy_path_;
    Environment tool_env_;
    DeviceMonitor* monitor_ = nullptr;
    MirrorSet* mirrors_ = nullptr;
    InstallQueue* installs_ = nullptr;
    DeviceFiles* files_ = nullptr;
    QString screenshot_dir_;
    WifiLink* wifi_ = nullptr;
    QTimer* poll_timer_ = nullptr;
    // The update check belongs to it: gone at shutdown, the check is abandoned.
    QPointer<QObject> update_check_owner_;
    ActivityTable activities_;
    QHash<QString, PendingMirror> pending_;
    bool started_ = false;
    bool stopped_ = false;
};

} // namespace lumivo
