#include "core/controller/LumivoController.h"

#include "core/adb/AdbServerOwner.h"
#include "core/adb/AdbServerPort.h"
#include "core/controller/ActivityResults.h"
#include "core/devices/DisplayText.h"
#include "core/files/DeviceFiles.h"
#include "core/files/FileSendPlan.h"
#include "core/files/ScreenshotFile.h"
#include "core/install/ApkFiles.h"
#include "core/install/InstallGrouping.h"
#include "core/install/InstallQueue.h"
#include "core/mirror/MirrorSet.h"
#include "core/tools/Host.h"
#include "core/tools/ToolLocator.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTimer>

namespace lumivo {

using namespace Qt::StringLiterals;

FileRoute route_files(const QStringList& paths, FilesOrigin origin) {
    if (origin == FilesOrigin::chosen_as_files)
        return {{}, paths};
    SplitFiles split = split_packages(paths);
    return {std::move(split.packages), std::move(split.others)};
}

QString files_phrase(const QStringList& paths) {
    return apk_files_name(paths);
}

LumivoController::LumivoController(QObject* parent) : LumivoController(ControllerSetup{}, parent) {}

LumivoController::LumivoController(ControllerSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)) {
    adb_path_ = find_bundled_adb();
    scrcpy_path_ = find_bundled_scrcpy();
    tool_env_ = (adb_path_ && scrcpy_path_) ? build_env(*adb_path_, *scrcpy_path_) : current_environment();

    monitor_ = new DeviceMonitor(adb_server_port(current_environment()), this);
    connect(monitor_, &DeviceMonitor::devices_changed, this, [this](const DeviceList& devices) {
        for (const DeviceRecord& device : devices)
            names_.insert(device.serial(), device.display_model());
    });
    connect(monitor_, &DeviceMonitor::devices_changed, this, &LumivoController::devices_changed);
    connect(monitor_, &DeviceMonitor::server_state_changed, this, &LumivoController::server_state_changed);
    connect(monitor_, &DeviceMonitor::server_answered, this, &LumivoController::server_answered);

    wifi_ = new WifiLink(monitor_->port(), setup_.wifi, this);
    connect(monitor_, &DeviceMonitor::devices_changed, wifi_, &WifiLink::take_devices);
    connect(monitor_, &DeviceMonitor::unready_changed, wifi_, &WifiLink::take_unready);
    connect(wifi_, &WifiLink::support_changed, this, &LumivoController::wifi_support_changed);
    connect(wifi_, &WifiLink::progress_changed, this, &LumivoController::wifi_progress_changed);
    connect(wifi_, &WifiLink::nearby_changed, this, &LumivoController::wifi_nearby_changed);
    connect(wifi_, &WifiLink::disconnected, this, [this](const QString& serial, const QString& why) {
        wifi_step_finished(serial, u"Disconnect"_s, {}, why);
        Q_EMIT wifi_disconnected(serial, why);
    });
    connect(wifi_, &WifiLink::switched, this,
            [this](const QString& serial, const QString& address, const QString& why) {
                wifi_step_finished(serial, u"Switch to Wi-Fi"_s, address, why);
                Q_EMIT wifi_switched(serial, address, why);
            });
    connect(wifi_, &WifiLink::address_needed, this, [this](const QString& serial) {
        // The switch waits for the user, who may never answer: nothing is under way meanwhile.
        if (activities_.end(serial, ActivityKind::wifi))
            Q_EMIT activity_changed(serial);
        Q_EMIT wifi_address_needed(serial);
    });
    // A server that went away may come back as another version: what it can do is asked again.
    connect(monitor_, &DeviceMonitor::server_state_changed, wifi_, [this](DeviceMonitor::ServerState state) {
        if (state != DeviceMonitor::ServerState::listing)
            wifi_->forget_support();
    });

    mirrors_ = new MirrorSet(this);
    connect(mirrors_, &MirrorSet::reported, this, &LumivoController::on_mirror_report);

    // One tick, then the next one armed: the interval counts from the end of a refresh, and a refresh
    // that takes long is never followed by a tick at once.
    poll_timer_ = new QTimer(this);
    poll_timer_->setObjectName(QStringLiteral("pollTimer"));
    poll_timer_->setSingleShot(true);
    // A coarse timer of two seconds may fire up to 5 % early.
    poll_timer_->setTimerType(Qt::PreciseTimer);
    connect(poll_timer_, &QTimer::timeout, this, [this] {
        poll();
        if (!stopped_)
            poll_timer_->start(setup_.poll_interval);
    });

    connect_installs();
    connect_files();
}

void LumivoController::connect_installs() {
    installs_ = new InstallQueue(monitor_->port(), this);
    connect(installs_, &InstallQueue::started, this,
            [this](quint64, const QString& serial, const QStringList& files) {
                work_started(serial, ActivityKind::install, files_phrase(files), installs_->waiting(serial));
            });
    connect(installs_, &InstallQueue::progress, this,
            [this](quint64, const QString& serial, qint64 sent, qint64 total) {
                work_progress(serial, ActivityKind::install, sent, total);
            });
    connect(installs_, &InstallQueue::queue_length_changed, this, [this](const QString& serial, int waiting) {
        work_waiting(serial, ActivityKind::install, waiting);
    });
    connect(installs_, &InstallQueue::finished, this,
            [this](quint64, const QString& serial, const InstallResult& result) {
                const std::optional<ActivityProgress> install = activities_.of(serial).of(ActivityKind::install);
                // A waiting install that was cancelled ends while another runs on the device.
                work_finished(serial, install_activity_result(result, install ? install->what : QString()));
            });
    connect(installs_, &InstallQueue::stopped, this, &LumivoController::stopped);
}

void LumivoController::connect_files() {
    files_ = new DeviceFiles(monitor_->port(), this);
    connect(files_, &DeviceFiles::send_started, this, [this](const QString& serial, const QStringList& paths) {
        work_started(serial, ActivityKind::send, sent_files_name(paths), files_->waiting(serial));
    });
    connect(files_, &DeviceFiles::send_progress, this, [this](const QString& serial, qint64 sent, qint64 total) {
        work_progress(serial, ActivityKind::send, sent, total);
    });
    connect(files_, &DeviceFiles::queue_length_changed, this, [this](const QString& serial, int waiting) {
        work_waiting(serial, ActivityKind::send, waiting);
    });
    connect(files_, &DeviceFiles::send_finished, this, [this](const QString& serial, const FileSendResult& result) {
        const std::optional<ActivityProgress> sending = activities_.of(serial).of(ActivityKind::send);
        work_finished(serial, send_activity_result(result, sending ? sending->what : QString()));
    });
    connect(files_, &DeviceFiles::capture_finished, this,
            [this](const QString& serial, const ScreenshotResult& result) {
                work_finished(serial, screenshot_activity_result(result));
            });
}

void LumivoController::work_started(const QString& serial, ActivityKind kind, const QString& what,
                                    int waiting) {
    if (activities_.set_progress(serial, {kind, what, 0, waiting}))
        Q_EMIT activity_changed(serial);
}

void LumivoController::work_progress(const QString& serial, ActivityKind kind, qint64 sent, qint64 total) {
    std::optional<ActivityProgress> work = activities_.of(serial).of(kind);
    if (!work)
        return;
    // A whole percent at a time: the window repaints for each.
    work->percent = total > 0 ? static_cast<int>(sent * 100 / total) : 0;
    if (activities_.set_progress(serial, *work))
        Q_EMIT activity_changed(serial);
}

void LumivoController::work_waiting(const QString& serial, ActivityKind kind, int waiting) {
    // Only for work that has said it started: a queue may say its length first.
    std::optional<ActivityProgress> work = activities_.of(serial).of(kind);
    if (!work)
        return;
    work->waiting = waiting;
    if (activities_.set_progress(serial, *work))
        Q_EMIT activity_changed(serial);
}

void LumivoController::work_finished(const QString& serial, const ActivityResult& result) {
    // Nothing is told once the program is closing: a cancelled install is no result to show.
    if (!stopped_) {
        ActivityResult kept = result;
        kept.picture = QImage();
        activities_.set_result(serial, kept);
        // Told while the table still names what ended; the result's listeners may start the next one.
        Q_EMIT result_finished(serial, result);
    }
    const bool running = result.kind == ActivityKind::install ? installs_->running(serial) != 0
                         : result.kind == ActivityKind::send  ? files_->is_sending(serial)
                                                               : false;
    if (!running)
        activities_.end(serial, result.kind);
    if (!stopped_ || !running)
        Q_EMIT activity_changed(serial);
}

// Running mirrors are left to run: they were asked to end at stop_all(), and nobody waits for them.
LumivoController::~LumivoController() = default;

void LumivoController::start() {
    if (started_ || stopped_)
        return;
    started_ = true;
    if (setup_.poll_interval.count() > 0) {
        poll();
        if (!stopped_)
            poll_timer_->start(setup_.poll_interval);
    }
    check_for_update();
}

void LumivoController::check_for_update() {
    if (!setup_.update_check)
        return;
    update_check_owner_ = new QObject(this);
    setup_.update_check(update_check_owner_,
                        [this, owner = update_check_owner_](std::optional<nlohmann::json> metadata) {
                            // The owner is this object's child: while it stands, so does this object.
                            if (!owner || !metadata || stopped_)
                                return;
                            Q_EMIT update_available(*metadata);
                        });
}

void LumivoController::look_up_missing_tools() {
    const bool had_adb = adb_path_.has_value();
    const bool had_scrcpy = scrcpy_path_.has_value();
    if (!adb_path_)
        adb_path_ = find_bundled_adb();
    if (!scrcpy_path_)
        scrcpy_path_ = find_bundled_scrcpy();
    if (adb_path_ && scrcpy_path_)
        tool_env_ = build_env(*adb_path_, *scrcpy_path_);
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
    // Without adb there is no server to wait for.
    if (!adb_path_ || stopped_)
        Q_EMIT server_answered();
    if (was_started && !stopped_)
        monitor_->refresh();
}

bool LumivoController::request_mirror(const DeviceRecord& device) {
    const QString serial = device.serial();
    const QString model = device.display_model();
    auto refuse = [&](MirrorRefusal why) {
        Q_EMIT mirror_refused(serial, model, why);
        return false;
    };
    if (stopped_)
        return refuse(MirrorRefusal::shutting_down);
    if (!scrcpy_path_)
        return refuse(MirrorRefusal::no_scrcpy);
    // The serial is held at once, so that a second card of the same device is refused while this
    // mirror's question is open.
    if (!mirrors_->reserve(serial))
        return refuse(MirrorRefusal::already_mirroring);
    LaunchInputs inputs{serial, model, *scrcpy_path_, tool_env_};
    // scrcpy runs adb itself, and an adb of another version than the running server's ends that server
    // (and every other program's connection to it) to start its own. The server's own adb, when the
    // system tells us which it is, speaks its version; otherwise the user decides.
    if (adb_path_) {
        const MirrorAdb choice =
            choose_mirror_adb(*adb_path_, monitor_->client_version(), monitor_->server_version(),
                              adb_server_owner(monitor_->port()), host().is_windows());
        if (choice.adb != *adb_path_)
            inputs.env = build_env(choice.adb, *scrcpy_path_);
        if (choice.restarts_server()) {
            pending_.insert(serial, PendingMirror{inputs, choice});
            set_mirror_state(serial, MirrorState::asking);
            Q_EMIT server_restart_asked(
                ServerRestartQuestion{serial, model, *choice.server_version, *choice.client_version});
            return true;
        }
    }
    start_mirror(inputs);
    return true;
}

void LumivoController::answer_server_restart(const QString& serial, bool restart) {
    const auto it = pending_.constFind(serial);
    if (it == pending_.cend())
        return;
    const LaunchInputs inputs = it->inputs;
    pending_.erase(it);
    if (restart && !stopped_) {
        start_mirror(inputs);
        return;
    }
    mirrors_->release(serial);
    set_mirror_state(serial, MirrorState::idle);
}

void LumivoController::start_mirror(const LaunchInputs& inputs) {
    set_mirror_state(inputs.serial, MirrorState::starting);
    Q_EMIT mirror_starting(inputs.serial, inputs.model);
    if (mirrors_->start(inputs))
        set_mirror_state(inputs.serial, MirrorState::running);
    else if (activity(inputs.serial).mirror == MirrorState::starting)
        set_mirror_state(inputs.serial, MirrorState::idle); // nothing started, and nothing will report
}

void LumivoController::on_mirror_report(const MirrorReport& report) {
    Q_EMIT mirror_reported(report);
    // The end of a mirror that was let go (its scrcpy had exited) leaves a newer one's state alone.
    if (report.event == MirrorEvent::ended && !mirrors_->contains(report.serial))
        set_mirror_state(report.serial, MirrorState::idle);
}

void LumivoController::set_mirror_state(const QString& serial, MirrorState state) {
    if (!activities_.set_mirror(serial, state))
        return;
    Q_EMIT mirror_state_changed(serial, state);
    Q_EMIT activity_changed(serial);
}

QStringList LumivoController::take_files(const DeviceList& devices, const QStringList& paths,
                                         FilesOrigin origin) {
    const FileRoute route = route_files(paths, origin);
    QStringList refusals;
    // The apps are read once for every device they go to, and only when a device can take them.
    std::optional<InstallPlan> plan;
    bool plan_refused = false;
    for (const DeviceRecord& device : devices) {
        if (!route.installs.isEmpty()) {
            if (std::optional<QString> why = refusal(device, ActivityKind::install, origin)) {
                refusals.append(*why);
            } else {
                if (!plan)
                    plan = plan_apps(route.installs);
                if (!plan->ok()) {
                    if (!plan_refused)
                        refusals.append(plan->refusal);
                    plan_refused = true;
                } else {
                    install(device, *plan);
                }
            }
        }
        if (!route.sends.isEmpty()) {
            if (std::optional<QString> why = send(device, route.sends))
                refusals.append(*why);
        }
    }
    if (paths.isEmpty())
        refusals.append(QStringLiteral("No files to send."));
    return refusals;
}

std::optional<QString> LumivoController::refusal(const DeviceRecord& device, ActivityKind kind,
                                                 FilesOrigin origin) const {
    const QString name = device.display_model();
    if (stopped_)
        return QStringLiteral("Lumivo is closing.");
    QString again = QStringLiteral("try");
    QString doing = QStringLiteral("files");
    if (kind == ActivityKind::install) {
        doing = QStringLiteral("an install");
        again = origin == FilesOrigin::dropped ? QStringLiteral("drop the APK")
                                               : QStringLiteral("choose Install APK\u2026");
    } else if (kind == ActivityKind::screenshot) {
        doing = QStringLiteral("a screenshot");
    }
    switch (device.state()) {
    case DeviceRecord::State::device:
        return std::nullopt;
    case DeviceRecord::State::unauthorized:
        return QStringLiteral("%1 has not allowed USB debugging yet: unlock it and allow this computer, "
                              "then %2 again.")
            .arg(name, again);
    default:
        return QStringLiteral("%1 is %2, not ready for %3: reconnect it and try again.")
            .arg(name, device.display_status(), doing);
    }
}

InstallPlan LumivoController::plan_apps(const QStringList& files) {
    for (const QString& file : files) {
        if (std::optional<QString> reason = apk_refusal(file)) {
            InstallPlan refused;
            refused.refusal = *reason;
            return refused;
        }
    }
    // Read here, on the loop, since only the central directory and each manifest are read: a few
    // small reads per file, whatever its size.
    return plan_installs(files);
}

void LumivoController::install(const DeviceRecord& device, const InstallPlan& plan) {
    for (const QList<ApkFacts>& app : plan.apps)
        installs_->enqueue(device.serial(), app);
    for (const BundleContents& bundle : plan.bundles)
        installs_->enqueue_bundle(device.serial(), bundle);
}

std::optional<QString> LumivoController::send(const DeviceRecord& device, const QStringList& paths) {
    if (std::optional<QString> why = refusal(device, ActivityKind::send))
        return why;
    files_->send(device.serial(), paths);
    return std::nullopt;
}

void LumivoController::put_away_result(const QString& serial) {
    if (activities_.set_result(serial, std::nullopt))
        Q_EMIT activity_changed(serial);
}

QString LumivoController::device_name(const QString& serial) const {
    const auto it = names_.constFind(serial);
    return it != names_.cend() ? *it : one_line_for_display(serial);
}

QString LumivoController::screenshot_dir() const {
    if (!screenshot_dir_.isEmpty())
        return screenshot_dir_;
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Lumivo");
}

bool LumivoController::save_screenshot(const DeviceRecord& device, QString* why) {
    std::optional<QString> reason = refusal(device, ActivityKind::screenshot);
    if (!reason && files_->is_capturing(device.serial()))
        reason = QStringLiteral("A screenshot of %1 is already on its way.").arg(device.display_model());
    if (reason) {
        if (why)
            *why = *reason;
        return false;
    }
    const QString dir = screenshot_dir();
    // The capture takes another name if this one is taken by the time the picture is whole.
    const QString name =
        screenshot_file_name(device.display_model(), device.serial(), QDateTime::currentDateTime());
    if (!files_->capture(device.serial(), dir + u'/' + name))
        return false;
    if (activities_.set_progress(device.serial(), {ActivityKind::screenshot, name, 0, 0}))
        Q_EMIT activity_changed(device.serial());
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

ToolPlace LumivoController::tool_place(BundledTool tool) const {
    return lumivo::tool_place(tool, host());
}

DeviceMonitor::ServerState LumivoController::server_state() const {
    return monitor_->server_state();
}

quint16 LumivoController::server_port() const {
    return monitor_->port();
}

void LumivoController::stop_all() {
    stopped_ = true;
    poll_timer_->stop();
    wifi_->cancel();
    wifi_->watch_nearby(false);
    delete update_check_owner_;
    pending_.clear();
    mirrors_->stop_all();
    // Open questions are dropped; the mirrors that run have been asked to end.
    for (const QString& serial : activities_.mirroring())
        set_mirror_state(serial, mirrors_->contains(serial) ? MirrorState::ending : MirrorState::idle);
    files_->stop();
    for (ActivityKind kind : {ActivityKind::send, ActivityKind::screenshot}) {
        for (const QString& serial : activities_.doing(kind)) {
            if (activities_.end(serial, kind))
                Q_EMIT activity_changed(serial);
        }
    }
    installs_->stop(SHUTDOWN_BOUND);
}

bool LumivoController::connect_wifi(const QString& typed_address, QString* why) {
    const std::optional<WifiAddress> address = parse_wifi_address(typed_address, DEFAULT_ADB_PORT, why);
    if (!address || stopped_)
        return false;
    wifi_->connect_to(*address);
    return true;
}

bool LumivoController::pair_wifi(const QString& typed_address, const QString& code, QString* why) {
    const std::optional<WifiAddress> address = parse_wifi_address(typed_address, std::nullopt, why);
    if (!address || stopped_)
        return false;
    if (!is_pairing_code(code.trimmed())) {
        if (why)
            *why = QStringLiteral("The pairing code is the digits the phone shows.");
        return false;
    }
    wifi_->pair(*address, code.trimmed());
    return true;
}

QString LumivoController::pair_wifi_by_qr() {
    if (stopped_)
        return {};
    wifi_->check_support();
    const QrPairing qr = make_qr_pairing();
    wifi_->pair_by_qr(qr);
    return qr.text();
}

void LumivoController::cancel_wifi() {
    wifi_->cancel();
}

void LumivoController::disconnect_wifi(const QString& serial) {
    if (stopped_)
        return;
    wifi_step_started(serial, u"Disconnecting"_s);
    wifi_->disconnect_from(serial);
}

void LumivoController::switch_to_wifi(const DeviceRecord& device, const QString& ip) {
    if (stopped_)
        return;
    wifi_step_started(device.serial(), u"Switching to Wi-Fi"_s);
    wifi_->switch_to_wifi(device.serial(), ip);
}

void LumivoController::wifi_step_started(const QString& serial, const QString& what) {
    if (activities_.set_progress(serial, {ActivityKind::wifi, what, 0, 0}))
        Q_EMIT activity_changed(serial);
}

void LumivoController::wifi_step_finished(const QString& serial, const QString& what, const QString& address,
                                          const QString& why) {
    ActivityResult done;
    done.kind = ActivityKind::wifi;
    done.what = what;
    done.outcome = why.isEmpty() ? ActivityOutcome::ok : ActivityOutcome::failed;
    done.text = why;
    if (!address.isEmpty())
        done.where = {address};
    work_finished(serial, done);
}

void LumivoController::watch_nearby(bool on) {
    if (on && !stopped_)
        wifi_->check_support();
    wifi_->watch_nearby(on && !stopped_);
}

bool LumivoController::has_stopped() const {
    return stopped_ && installs_->is_stopped();
}

} // namespace lumivo
