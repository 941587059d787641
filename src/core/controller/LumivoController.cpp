#include "core/controller/LumivoController.h"

#include "core/adb/AdbServerOwner.h"
#include "core/adb/AdbServerPort.h"
#include "core/install/ApkFiles.h"
#include "core/install/InstallQueue.h"
#include "core/mirror/MirrorSet.h"
#include "core/tools/Host.h"
#include "core/tools/ToolLocator.h"

namespace lumivo {

LumivoController::LumivoController(QObject* parent) : QObject(parent) {
    adb_path_ = _find_bundled_adb();
    scrcpy_path_ = _find_bundled_scrcpy();
    tool_env_ = (adb_path_ && scrcpy_path_) ? _build_env(*adb_path_, *scrcpy_path_) : current_environment();

    monitor_ = new DeviceMonitor(adb_server_port(current_environment()), this);
    connect(monitor_, &DeviceMonitor::devices_changed, this, &LumivoController::devices_changed);
    connect(monitor_, &DeviceMonitor::server_state_changed, this, &LumivoController::server_state_changed);

    mirrors_ = new MirrorSet(this);
    connect(mirrors_, &MirrorSet::reported, this, &LumivoController::mirror_reported);

    installs_ = new InstallQueue(monitor_->port(), this);
    connect(installs_, &InstallQueue::started, this,
            [this](quint64 id, const QString& serial, const QStringList& files) {
                install_percent_.insert(id, 0);
                Q_EMIT install_started(serial, apk_files_name(files));
                Q_EMIT install_progress(serial, 0, installs_->waiting(serial));
            });
    connect(installs_, &InstallQueue::progress, this,
            [this](quint64 id, const QString& serial, qint64 sent, qint64 total) {
                const int percent = total > 0 ? static_cast<int>(sent * 100 / total) : 0;
                // A whole percent at a time: the window repaints for each.
                if (install_percent_.value(id, -1) == percent)
                    return;
                install_percent_.insert(id, percent);
                Q_EMIT install_progress(serial, percent, installs_->waiting(serial));
            });
    connect(installs_, &InstallQueue::queue_length_changed, this, [this](const QString& serial, int waiting) {
        // Only for an install that has said it started: the queue may say its length first.
        const quint64 id = installs_->running(serial);
        if (id && install_percent_.contains(id))
            Q_EMIT install_progress(serial, install_percent_.value(id), waiting);
    });
    connect(installs_, &InstallQueue::finished, this,
            [this](quint64 id, const QString& serial, const InstallResult& result) {
                install_percent_.remove(id);
                Q_EMIT install_finished(serial, result);
            });
}

// Running mirrors are left to run: they were asked to end at stop_all(), and nobody waits for them.
LumivoController::~LumivoController() = default;

void LumivoController::look_up_missing_tools() {
    const bool had_adb = adb_path_.has_value();
    const bool had_scrcpy = scrcpy_path_.has_value();
    if (!adb_path_)
        adb_path_ = _find_bundled_adb();
    if (!scrcpy_path_)
        scrcpy_path_ = _find_bundled_scrcpy();
    if (adb_path_ && scrcpy_path_)
        tool_env_ = _build_env(*adb_path_, *scrcpy_path_);
    if (had_adb != adb_path_.has_value() || had_scrcpy != scrcpy_path_.has_value())
        Q_EMIT tools_changed();
}

void LumivoController::poll() {
    if (stopped_)
        return;
    look_up_missing_tools();
    if (!adb_path_)
        return;
    if (!monitor_->is_started()) {
        monitor_->set_adb_path(*adb_path_);
        monitor_->start();
        return;
    }
    monitor_->tick();
}

void LumivoController::refresh() {
    const bool was_started = monitor_->is_started();
    poll();
    if (was_started && !stopped_)
        monitor_->refresh();
}

LumivoController::MirrorRequest LumivoController::request_mirror(const DeviceRecord& device) {
    if (stopped_)
        return MirrorRequest::shutting_down;
    if (!scrcpy_path_)
        return MirrorRequest::no_scrcpy;
    const QString serial = device.serial();
    // The serial is held at once, so that a second card of the same device is refused while this
    // mirror's question is open.
    if (!mirrors_->reserve(serial))
        return MirrorRequest::already_mirroring;
    LaunchInputs inputs{serial, device.display_model(), *scrcpy_path_, tool_env_};
    // scrcpy runs adb itself, and an adb of another version than the running server's ends that server
    // (and every other program's connection to it) to start its own. The server's own adb, when the
    // system tells us which it is, speaks its version; otherwise the user decides.
    if (adb_path_) {
        const MirrorAdb choice =
            choose_mirror_adb(*adb_path_, monitor_->client_version(), monitor_->server_version(),
                              adb_server_owner(monitor_->port()), host().is_windows());
        if (choice.adb != *adb_path_)
            inputs.env = _build_env(choice.adb, *scrcpy_path_);
        if (choice.restarts_server()) {
            pending_.insert(serial, PendingMirror{std::move(inputs), choice});
            return MirrorRequest::needs_confirmation;
        }
    }
    start_mirror(inputs);
    return MirrorRequest::started;
}

std::optional<MirrorAdb> LumivoController::pending_choice(const QString& serial) const {
    const auto it = pending_.constFind(serial);
    if (it == pending_.cend())
        return std::nullopt;
    return it->choice;
}

void LumivoController::confirm_mirror(const QString& serial, bool go_on) {
    const auto it = pending_.constFind(serial);
    if (it == pending_.cend())
        return;
    const LaunchInputs inputs = it->inputs;
    pending_.erase(it);
    if (go_on && !stopped_)
        start_mirror(inputs);
    else
        mirrors_->release(serial);
}

void LumivoController::start_mirror(const LaunchInputs& inputs) {
    Q_EMIT mirror_starting(inputs.serial, inputs.model);
    mirrors_->start(inputs);
}

bool LumivoController::install_apks(const DeviceRecord& device, const QStringList& files, QString* why) {
    const QString name = device.display_model();
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (stopped_)
        return refuse(QStringLiteral("Lumivo is closing."));
    if (files.isEmpty())
        return refuse(QStringLiteral("No files to install."));
    switch (device.state()) {
    case DeviceRecord::State::device:
        break;
    case DeviceRecord::State::unauthorized:
        return refuse(
            QStringLiteral("%1 has not allowed USB debugging yet: unlock it and allow this computer, "
                           "then drop the APK again.")
                .arg(name));
    default:
        return refuse(QStringLiteral("%1 is %2, not ready for an install: reconnect it and try again.")
                          .arg(name, device.display_status()));
    }
    for (const QString& file : files) {
        if (std::optional<QString> reason = apk_refusal(file))
            return refuse(*reason);
    }
    installs_->enqueue(device.serial(), files);
    return true;
}

DeviceList LumivoController::ready_devices() const {
    DeviceList ready;
    for (const DeviceRecord& device : monitor_->devices()) {
        if (device.state() == DeviceRecord::State::device)
            ready.append(device);
    }
    return ready;
}

int LumivoController::installs_waiting(const QString& serial) const {
    return installs_->waiting(serial);
}

void LumivoController::stop_all() {
    stopped_ = true;
    pending_.clear();
    mirrors_->stop_all();
}

} // namespace lumivo
