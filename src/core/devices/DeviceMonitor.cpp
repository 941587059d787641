#include "core/devices/DeviceMonitor.h"

#include "core/adb/AdbClientRun.h"
#include "core/adb/AdbDeviceTracker.h"
#include "core/adb/AdbProtocol.h"
#include "core/adb/AdbVersion.h"
#include "core/devices/AdbParsers.h"
#include "core/devices/DisplayText.h"
#include "core/tools/LogCategories.h"

#include <QSet>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

namespace lumivo {

namespace {

const QString SERIAL = QStringLiteral("serial");
const QString STATUS = QStringLiteral("status");
const QString MODEL = QStringLiteral("model");

// A device is known by its serial and the server's transport id: a device that was unplugged and
// plugged in again between two lists comes back under a new transport and is read again.
QString device_key(const DeviceRecord& record) {
    return record.serial() + QLatin1Char('\n') + record.value(QStringLiteral("transport_id"));
}

// A device's answer is UTF-8; one that is not is no answer.
std::optional<QString> decode_strictly(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// What the window shows of a record: everything but the serial and the state, which requests use
// exactly as the server wrote them, made fit to show on one line.
DeviceRecord for_display(DeviceRecord record) {
    for (auto it = record.text.begin(); it != record.text.end(); ++it)
        if (it.key() != SERIAL && it.key() != STATUS)
            it.value() = one_line_for_display(it.value());
    return record;
}

} // namespace

DeviceMonitor::DeviceMonitor(quint16 port, QObject* parent) : DeviceMonitor(port, Timing{}, parent) {}

DeviceMonitor::DeviceMonitor(quint16 port, const Timing& timing, QObject* parent)
    : QObject(parent), port_(port), timing_(timing),
      tracker_(new AdbDeviceTracker(port, timing.listing, this)), starter_(new AdbClientRun(this)),
      version_probe_(new AdbClientRun(this)), retry_(new QTimer(this)), grace_(new QTimer(this)),
      jobs_(new QObject(this)), next_retry_(timing.first_retry) {
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &DeviceMonitor::_connect);
    grace_->setSingleShot(true);
    grace_->setTimerType(Qt::PreciseTimer);
    connect(grace_, &QTimer::timeout, this, &DeviceMonitor::_publish);
    connect(tracker_, &AdbDeviceTracker::listed, this, &DeviceMonitor::_on_listed);
    connect(tracker_, &AdbDeviceTracker::lost, this, &DeviceMonitor::_on_lost);
    connect(starter_, &AdbClientRun::finished, this, [this] { _connect(); });
    connect(version_probe_, &AdbClientRun::finished, this, [this](bool exited, const QByteArray& output) {
        if (exited)
            client_version_ = parse_adb_client_version(output);
    });
}

DeviceMonitor::~DeviceMonitor() = default;

void DeviceMonitor::set_adb_path(const QString& adb) {
    if (adb == adb_)
        return;
    adb_ = adb;
    client_version_.reset();
    version_probe_->start(adb_, {QStringLiteral("version")}, timing_.start_server, true);
}

void DeviceMonitor::start() {
    if (started_)
        return;
    started_ = true;
    _connect();
}

void DeviceMonitor::_connect() {
    retry_->stop();
    tracker_->start();
}

void DeviceMonitor::_set_state(ServerState state) {
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT server_state_changed(state);
}

void DeviceMonitor::_on_listed(const QByteArray& lines) {
    if (state_ != ServerState::listing) {
        next_retry_ = timing_.first_retry;
        server_start_tried_ = false;
        _set_state(ServerState::listing);
        _check_server(); // its version, at once
    }
    listed_ = parse_device_lines(lines);
    for (DeviceRecord& record : listed_)
        record = for_display(std::move(record));
    QSet<QString> ready;
    for (const DeviceRecord& record : std::as_const(listed_)) {
        if (record.state() != DeviceRecord::State::device)
            continue;
        const QString key = device_key(record);
        ready.insert(key);
        if (const auto known = details_.find(key); known != details_.end()) {
            known->shown.reset(); // its line may have changed
            continue;
        }
        Details& details = details_[key];
        details.serial = record.serial();
        details.ready_for.start();
        _queue(key, true);
    }
    details_.removeIf([&ready](const auto& entry) { return !ready.contains(entry.key()); });
    _run_queue();
    _publish();
}

void DeviceMonitor::_on_lost(AdbResult::Outcome why, const QString& message) {
    qCDebug(devices_log) << "adb server on port" << port_ << "lost:" << message;
    tracker_->stop();
    _forget_devices();
    _publish();
    if (why == AdbResult::Outcome::no_server && !adb_.isEmpty() && !server_start_tried_) {
        _start_server();
        return;
    }
    _set_state(ServerState::not_responding);
    _retry_later();
}

void DeviceMonitor::_abandon_jobs() {
    for (AdbExchange* exchange : jobs_->findChildren<AdbExchange*>(Qt::FindDirectChildrenOnly))
        exchange->abandon();
    checking_server_ = false;
    queue_.clear();
    running_ = 0;
    running_keys_.clear();
    ++generation_; // an answer already on its way (the one being handled, say) is not counted
}

void DeviceMonitor::_forget_devices() {
    _abandon_jobs();
    listed_.clear();
    details_.clear();
}

void DeviceMonitor::_retry_later() {
    retry_->start(next_retry_);
    next_retry_ = std::min(next_retry_ * 2, timing_.longest_retry);
}

void DeviceMonitor::_start_server() {
    server_start_tried_ = true;
    _set_state(ServerState::starting_server);
    starter_->start(adb_, {QStringLiteral("start-server")}, timing_.start_server);
}

void DeviceMonitor::_check_server() {
    if (checking_server_)
        return;
    checking_server_ = true;
    AdbExchange::start(jobs_, port_, {QByteArrayLiteral("host:version")}, AdbExchange::Reply::frame,
                       timing_.listing, [this, generation = generation_](const AdbResult& result) {
                           if (generation != generation_)
                               return;
                           checking_server_ = false;
                           if (result.ok()) {
                               if (const std::optional<int> version = parse_hex_length(result.payload))
                                   server_version_ = version;
                               return;
                           }
                           // A server that refuses, hangs or garbles a question this simple has gone.
                           if (result.outcome != AdbResult::Outcome::failed)
                               _on_lost(result.outcome, result.message);
                       });
}

void DeviceMonitor::tick() {
    if (state_ != ServerState::listing)
        return;
    _check_server();
    for (auto it = details_.begin(); it != details_.end(); ++it)
        if (it->read && !it->busy)
            _queue(it.key(), false);
    _run_queue();
}

void DeviceMonitor::refresh() {
    if (!started_)
        return;
    if (state_ != ServerState::listing) {
        server_start_tried_ = false;
        next_retry_ = timing_.first_retry;
        if (!starter_->is_running())
            _connect();
        return;
    }
    // Every value is read again; until a device's new values are in, its card keeps the old ones.
    _abandon_jobs();
    for (auto it = details_.begin(); it != details_.end(); ++it) {
        Details fresh;
        fresh.serial = it->serial;
        fresh.ready_for.start();
        *it = fresh;
        _queue(it.key(), true);
    }
    _check_server();
    _run_queue();
}

void DeviceMonitor::_queue(const QString& key, bool details) {
    details_[key].busy = true;
    queue_.append(Job{key, details});
}

void DeviceMonitor::_run_queue() {
    // A job's end runs the queue again; it may come while the queue is being run.
    if (running_queue_) {
        run_queue_again_ = true;
        return;
    }
    running_queue_ = true;
    do {
        run_queue_again_ = false;
        for (qsizetype i = 0; i < queue_.size() && running_ < timing_.parallel_queries;) {
            const Job job = queue_.at(i);
            if (!details_.contains(job.key)) {
                queue_.removeAt(i);
                continue;
            }
            if (running_keys_.contains(job.key)) {
                ++i; // one command at a time per device
                continue;
            }
            queue_.removeAt(i);
            ++running_;
            running_keys_.insert(job.key);
            if (job.details)
                _run_details(job.key);
            else
                _run_battery(job.key);
        }
    } while (run_queue_again_);
    running_queue_ = false;
}

void DeviceMonitor::_job_done(const QString& key) {
    --running_;
    running_keys_.remove(key);
    const auto it = details_.find(key);
    if (it != details_.end())
        it->busy = false;
    _run_queue();
}

void DeviceMonitor::_run_details(const QString& key) {
    const QByteArray features_request = QByteArrayLiteral("host-serial:") +
                                        details_.value(key).serial.toUtf8() + QByteArrayLiteral(":features");
    AdbExchange::start(
        jobs_, port_, {features_request}, AdbExchange::Reply::frame, timing_.query,
        [this, key, generation = generation_](const AdbResult& result) {
            if (generation != generation_)
                return;
            const auto it = details_.find(key);
            if (it == details_.end()) {
                _job_done(key);
                return;
            }
            // The legacy shell merges standard error into the output, where a size or a level could be
            // misread.
            it->shell_v2 = result.ok() && result.payload.split(',').contains(QByteArrayLiteral("shell_v2"));
            // What the device reports is shown as it is, on one line.
            auto trimmed = [](const std::optional<QString>& out) {
                return out ? one_line_for_display(out->trimmed()) : QString();
            };
            _run_steps(key, {
                                {QByteArrayLiteral("getprop ro.product.model"),
                                 [trimmed](Details& d, const std::optional<QString>& out) {
                                     d.model = trimmed(out);
                                 }},
                                {QByteArrayLiteral("getprop ro.product.manufacturer"),
                                 [trimmed](Details& d, const std::optional<QString>& out) {
                                     d.manufacturer = trimmed(out);
                                 }},
                                {QByteArrayLiteral("getprop ro.build.version.release"),
                                 [trimmed](Details& d, const std::optional<QString>& out) {
                                     d.android_version = trimmed(out);
                                 }},
                                {QByteArrayLiteral("wm size"),
                                 [](Details& d, const std::optional<QString>& out) {
                                     d.resolution = out ? parse_screen_size(*out) : QString();
                                 }},
                                {QByteArrayLiteral("dumpsys battery"),
                                 [](Details& d, const std::optional<QString>& out) {
                                     d.battery = out ? parse_battery_level(*out) : std::nullopt;
                                     d.read = true;
                                 }},
                            });
        });
}

void DeviceMonitor::_run_steps(const QString& key, QList<std::pair<QByteArray, Step>> steps) {
    if (steps.isEmpty()) {
        _publish();
        _job_done(key);
        return;
    }
    const std::pair<QByteArray, Step> step = steps.takeFirst();
    _shell(key, step.first, [this, key, step, steps](const std::optional<QString>& output) {
        const auto it = details_.find(key);
        if (it == details_.end()) {
            _job_done(key); // gone meanwhile
            return;
        }
        step.second(*it, output);
        it->shown.reset();
        _run_steps(key, steps);
    });
}

void DeviceMonitor::_run_battery(const QString& key) {
    _shell(key, QByteArrayLiteral("dumpsys battery"), [this, key](const std::optional<QString>& output) {
        const auto it = details_.find(key);
        if (it != details_.end()) {
            const std::optional<int> level = output ? parse_battery_level(*output) : std::nullopt;
            if (level != it->battery) {
                it->battery = level;
                it->shown.reset();
            }
        }
        _publish();
        _job_done(key);
    });
}

void DeviceMonitor::_shell(const QString& key, const QByteArray& command,
                           std::function<void(const std::optional<QString>&)> done) {
    const Details& details = details_[key];
    const QList<QByteArray> requests{
        QByteArrayLiteral("host:transport:") + details.serial.toUtf8(),
        (details.shell_v2 ? QByteArrayLiteral("shell,v2,raw:") : QByteArrayLiteral("shell:")) + command};
    AdbExchange::start(
        jobs_, port_, requests,
        details.shell_v2 ? AdbExchange::Reply::shell_v2 : AdbExchange::Reply::until_close, timing_.query,
        [this, done = std::move(done), command, generation = generation_](const AdbResult& result) {
            if (generation != generation_)
                return;
            if (!result.ok()) {
                qCDebug(devices_log) << command << "failed:" << result.message;
                done(std::nullopt);
                return;
            }
            done(decode_strictly(result.payload));
        });
}

DeviceRecord DeviceMonitor::_record_for(const DeviceRecord& listed, const Details& details) const {
    DeviceRecord record = listed;
    QString model = details.model;
    if (model.isEmpty()) // the listing's own model token, even an empty one, or the serial
        model = listed.text.value(MODEL, one_line_for_display(listed.serial()));
    record.set(MODEL, model);
    record.set(QStringLiteral("manufacturer"), details.manufacturer);
    record.set(QStringLiteral("android_version"), details.android_version);
    record.set(QStringLiteral("resolution"), details.resolution);
    record.battery = details.battery;
    return record;
}

void DeviceMonitor::_publish() {
    grace_->stop();
    qint64 next_grace_ms = -1;
    DeviceList shown;
    shown.reserve(listed_.size());
    for (const DeviceRecord& listed : std::as_const(listed_)) {
        if (listed.state() != DeviceRecord::State::device) {
            shown.append(listed);
            continue;
        }
        Details& details = details_[device_key(listed)];
        if (details.read) {
            // Built again only when something of it changed: a tick's answers come one at a time,
            // and each publishes the whole list.
            if (!details.shown)
                details.shown = _record_for(listed, details);
            shown.append(*details.shown);
            continue;
        }
        // Not read yet: the card keeps what it showed, and a new device waits a moment for its values
        // rather than showing stand-ins that change a moment later.
        const auto before =
            std::find_if(published_.cbegin(), published_.cend(),
                         [&listed](const DeviceRecord& r) { return device_key(r) == device_key(listed); });
        if (before != published_.cend()) {
            shown.append(*before);
            continue;
        }
        const qint64 left = timing_.details_grace.count() - details.ready_for.elapsed();
        if (left <= 0) {
            shown.append(_record_for(listed, details));
            continue;
        }
        next_grace_ms = next_grace_ms < 0 ? left : std::min(next_grace_ms, left);
    }
    if (next_grace_ms >= 0)
        grace_->start(static_cast<int>(next_grace_ms));
    if (shown == published_)
        return;
    published_ = shown;
    Q_EMIT devices_changed(published_);
}

} // namespace lumivo
