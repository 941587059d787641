#pragma once

#include "core/adb/AdbVersion.h"
#include "core/controller/ActivityTable.h"
#include "core/controller/ControllerSetup.h"
#include "core/controller/DeviceActivity.h"
#include "core/devices/DeviceMonitor.h"
#include "core/devices/DeviceRecord.h"
#include "core/install/InstallGrouping.h"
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
#include <utility>

class QTimer;

namespace lumivo {

class DeviceFiles;
class InstallQueue;
class MirrorSet;
namespace test {
struct ControllerParts;
}

// Mirroring would restart the running adb server (scrcpy's adb speaks another version): the user is
// asked first.
struct ServerRestartQuestion {
    QString serial;
    QString model; // fit for one line
    int server_version = 0;
    int client_version = 0;

    bool operator==(const ServerRestartQuestion&) const = default;
};

// How files came: the user's gesture says what to do with them, and a refusal says how to try again
// the same way.
enum class FilesOrigin {
    dropped,         // on a card, or beside the cards for every ready device: apps installed, the rest sent
    chosen_as_apps,  // "Install APK…": the same
    chosen_as_files, // "Send Files…": everything sent, apps too
};

// Which files are installed and which are sent, as take_files() decides it.
struct FileRoute {
    QStringList installs;
    QStringList sends;
};
FileRoute route_files(const QStringList& paths, FilesOrigin origin);
// A few files in one phrase: the one file's name, or "N files".
QString files_phrase(const QStringList& paths);

// What the program knows and does, without a widget: the tools found, the device monitor, the running
// mirrors, the installs, the files sent and the screenshots, and the rhythm (polling, the update check).
// It is the widgets' only door into the core: they call its operations and show what its signals say;
// a new feature is one more operation here and a widget that calls it. What each device is doing is one
// entry of its activity table, announced through activity_changed and result_finished.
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

    // The rhythm, once (the window calls it after its first frame): a poll now, and then one a poll
    // interval after the end of the one before; and the update check.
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

    // Files for `devices` (a card's device, or every ready device after the user agreed): APKs and app
    // bundles are installed, anything else goes to the Download folder (see FilesOrigin). The APKs of
    // one package make one install, those of different packages one install each, and each bundle one
    // of its own; checked first, all of them. Installs queue behind any other install on the same device
    // and sends behind any other send, while an install and a send go side by side. What cannot be done
    // (a device that is not ready, a file that is no app, a set of APKs a phone would refuse) is refused
    // at once and nothing of it is sent: the refusals come back, one sentence each, for the user.
    QStringList take_files(const DeviceList& devices, const QStringList& paths, FilesOrigin origin);
    // The devices that files dropped beside the cards go to: those that are ready.
    DeviceList ready_devices() const;

    // A screenshot of the device into screenshot_dir(), named by the device and the time; its result
    // comes with result_finished. Refused (with `why`) while one is under way on the device.
    bool save_screenshot(const DeviceRecord& device, QString* why = nullptr);
    // Where screenshots go: "Lumivo" in the user's Pictures folder, unless set otherwise.
    QString screenshot_dir() const;
    void set_screenshot_dir(const QString& dir) { screenshot_dir_ = dir; }

    // The user has seen the device's last result (clicked its card, dropped files on it, or opened its
    // install dialog): it is put away.
    void put_away_result(const QString& serial);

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
    // The devices with work of `kind` under way (while an install's result is told, its device still
    // counts).
    QStringList doing(ActivityKind kind) const { return activities_.doing(kind); }
    // The device's name as the user knows it (its model, fit for one line), also once it has gone.
    QString device_name(const QString& serial) const;
    const std::optional<QString>& adb_path() const { return adb_path_; }
    const std::optional<QString>& scrcpy_path() const { return scrcpy_path_; }
    // Where a tool is looked for, as the user is told when it is missing.
    ToolPlace tool_place(BundledTool tool) const;
    DeviceMonitor::ServerState server_state() const;
    quint16 server_port() const;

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
    // What the device is doing changed: its mirror, the work under way, its last result.
    void activity_changed(const QString& serial);
    // A piece of work on the device ended; the table holds it as the device's last result.
    void result_finished(const QString& serial, const lumivo::ActivityResult& result);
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
    void connect_installs();
    void connect_files();
    // The queues' reports, in the table's words, for installs and sends alike.
    void work_started(const QString& serial, ActivityKind kind, const QString& what, int waiting);
    void work_progress(const QString& serial, ActivityKind kind, qint64 sent, qint64 total);
    void work_waiting(const QString& serial, ActivityKind kind, int waiting);
    void work_finished(const QString& serial, const ActivityResult& result);
    // A Wi-Fi step on a device (a switch, a disconnect) in the same table: under way, then its result
    // (`address` where the phone went; `why` it failed, empty on success).
    void wifi_step_started(const QString& serial, const QString& what);
    void wifi_step_finished(const QString& serial, const QString& what, const QString& address, const QString& why);
    // Why the device cannot take work of `kind` now, or no value; `origin` says how to try again.
    std::optional<QString> refusal(const DeviceRecord& device, ActivityKind kind,
                                   FilesOrigin origin = FilesOrigin::dropped) const;
    // What the apps of one drop or choice come to, read once for every device they go to.
    static InstallPlan plan_apps(const QStringList& files);
    void install(const DeviceRecord& device, const InstallPlan& plan);
    std::optional<QString> send(const DeviceRecord& device, const QStringList& paths);

    // Tests look behind the door through this seam alone.
    friend struct test::ControllerParts;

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
    QHash<QString, QString> names_; // serial to the name shown for it, kept once the device has gone
    QHash<QString, PendingMirror> pending_;
    bool started_ = false;
    bool stopped_ = false;
};

} // namespace lumivo
