#pragma once

#include "core/adb/AdbVersion.h"
#include "core/devices/DeviceMonitor.h"
#include "core/devices/DeviceRecord.h"
#include "core/install/ApkInstall.h"
#include "core/mirror/Mirror.h"
#include "core/mirror/MirrorReport.h"
#include "core/tools/ToolEnvironment.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace lumivo {

class InstallQueue;
class MirrorSet;

// What the program knows and does, without a widget: the tools found, the device monitor and the
// running mirrors. The window calls its operations and shows what its signals say; a new feature is
// one more operation here and a widget that calls it.
class LumivoController : public QObject {
    Q_OBJECT
public:
    // What became of a request to mirror a device.
    enum class MirrorRequest {
        started,            // scrcpy runs (or could not start: its error is reported)
        no_scrcpy,          // scrcpy was not found
        already_mirroring,  // the device's mirror runs or is about to start
        needs_confirmation, // scrcpy's adb would restart the running server: confirm_mirror() decides
        shutting_down,      // stop_all() has run
    };
    Q_ENUM(MirrorRequest)

    // How long shutdown waits at most for the installs' cleanups on their devices.
    static constexpr std::chrono::milliseconds SHUTDOWN_BOUND{1000};

    explicit LumivoController(QObject* parent = nullptr);
    ~LumivoController() override;

    // Once per poll: tools that were missing are looked for again, and the monitor starts (the first
    // time adb is there) or ticks.
    void poll();
    // The Refresh button: a poll, and every value of every device read again.
    void refresh();

    // A click on a device. For needs_confirmation, `pending_choice()` tells the versions involved
    // until confirm_mirror() answers.
    MirrorRequest request_mirror(const DeviceRecord& device);
    std::optional<MirrorAdb> pending_choice(const QString& serial) const;
    // The answer to needs_confirmation: the mirror starts, or the device is free again.
    void confirm_mirror(const QString& serial, bool go_on);

    // APKs for a device (a drop on its card, or its menu): one app, in one file or split in several.
    // Checked first, all of them: a file that is no APK, or a device that cannot take an install now,
    // is refused at once with the reason in `why`, and nothing is sent. Otherwise the install queues
    // behind any other on the same device; devices install side by side.
    bool install_apks(const DeviceRecord& device, const QStringList& files, QString* why = nullptr);
    // The devices an install on "every device" goes to: those that are ready.
    DeviceList ready_devices() const;
    // Installs waiting on the device behind the one under way.
    int installs_waiting(const QString& serial) const;

    // Shutdown: polling ends, every mirror is asked to end, every install is cancelled as a failure
    // ends one (its session abandoned, its pushed copy removed); nothing starts any more. `stopped`
    // follows once the installs have ended, within SHUTDOWN_BOUND.
    void stop_all();
    // stop_all() has run and nothing is left to wait for: the program may end now.
    bool has_stopped() const;

    const std::optional<QString>& adb_path() const { return adb_path_; }
    const std::optional<QString>& scrcpy_path() const { return scrcpy_path_; }
    DeviceMonitor* monitor() const { return monitor_; }
    MirrorSet* mirrors() const { return mirrors_; }
    InstallQueue* installs() const { return installs_; }

Q_SIGNALS:
    // adb or scrcpy was found (or, at the first poll, what was found then).
    void tools_changed();
    void devices_changed(const lumivo::DeviceList& devices);
    void server_state_changed(lumivo::DeviceMonitor::ServerState state);
    // A mirror is about to start; its reports follow.
    void mirror_starting(const QString& serial, const QString& model);
    // Every report of every mirror, in order; `ended` comes last and once the device is free again.
    void mirror_reported(const lumivo::MirrorReport& report);
    // An install began on the device: `what` names its file (or "N files").
    void install_started(const QString& serial, const QString& what);
    // Its share of bytes sent, 0 to 100, and how many installs wait behind it on the device.
    void install_progress(const QString& serial, int percent, int waiting);
    void install_finished(const QString& serial, const lumivo::InstallResult& result);
    // Once after stop_all(), from the event loop: see has_stopped(). Mirrors are not waited for.
    void stopped();

private:
    struct PendingMirror {
        LaunchInputs inputs;
        MirrorAdb choice;
    };
    void look_up_missing_tools();
    void start_mirror(const LaunchInputs& inputs);

    std::optional<QString> adb_path_;
    std::optional<QString> scrcpy_path_;
    Environment tool_env_;
    DeviceMonitor* monitor_ = nullptr;
    MirrorSet* mirrors_ = nullptr;
    InstallQueue* installs_ = nullptr;
    QHash<quint64, int> install_percent_;
    QHash<QString, PendingMirror> pending_;
    bool stopped_ = false;
};

} // namespace lumivo
