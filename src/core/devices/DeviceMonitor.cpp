#include "core/devices/DeviceMonitor.h"

#include "core/adb/AdbClientRun.h"
#include "core/adb/AdbDeviceTracker.h"
#include "core/adb/AdbProtocol.h"
#include "core/adb/AdbVersion.h"
#include "core/devices/AdbParsers.h"
#include "core/devices/DisplayText.h"
#include "core/tools/LogCategories.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace lumivo {

namespace {

const QString SERIAL = QStringLiteral("serial");
const QString STATUS = QStringLiteral("status");

// A device is known by its serial and the server's transport id: a device that was unplugged and
// plugged in again between two lists comes back under a new transport and is read again.
QString device_key(const DeviceRecord& record) {
    return record.serial() + QLatin1Char('\n') + record.value(QStringLiteral("transport_id"));
}

// What the window shows of a record: everything but the serial and the state, which requests use
// exactly as the server wrote them, made fit to show on one line.
DeviceRecord for_display(const DeviceRecord& record) {
    QMap<QString, QString> text = record.text();
    for (auto it = text.begin(); it != text.end(); ++it)
        if (it.key() != SERIAL && it.key() != STATUS)
            it.value() = one_line_for_display(it.value());
    return DeviceRecord(std::move(text), record.battery());
}

} // namespace

DeviceMonitor::DeviceMonitor(quint16 port, QObject* parent) : DeviceMonitor(port, Timing{}, parent) {}

DeviceMonitor::DeviceMonitor(quint16 port, const Timing& timing, QObject* parent)
    : QObject(parent), port_(port), timing_(timing),
      tracker_(new AdbDeviceTracker(port, timing.listing, this)), starter_(new AdbClientRun(this)),
      version_probe_(new AdbClientRun(this)), retry_(new QTimer(this)), grace_(new QTimer(this)),
      jobs_(new QObject(this)), next_retry_(timing.first_retry),
      queue_(timing.parallel_queries, timing.late_queries), overdue_(new QTimer(this)) {
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &DeviceMonitor::open_stream);
    overdue_->setSingleShot(true);
    connect(overdue_, &QTimer::timeout, this, &DeviceMonitor::on_overdue);
    clock_.start();
    grace_->setSingleShot(true);
    grace_->setTimerType(Qt::PreciseTimer);
    connect(grace_, &QTimer::timeout, this, [this] {
        changed_ = true;
        publish();
    });
    connect(tracker_, &AdbDeviceTracker::listed, this, &DeviceMonitor::on_stream_listed);
    connect(tracker_, &AdbDeviceTracker::lost, this, &DeviceMonitor::on_lost);
    connect(starter_, &AdbClientRun::finished, this, [this] { open_stream(); });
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
    open_stream();
}

void DeviceMonitor::open_stream() {
    retry_->stop();
    tracker_->start();
}

void DeviceMonitor::set_state(ServerState state) {
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT server_state_changed(state);
}

void DeviceMonitor::on_stream_listed(const QByteArray& lines) {
    // Frames that parse but say nothing a server says: whatever listens is no adb server.
    if (!is_device_listing(lines)) {
        on_lost(AdbResult::Outcome::broken, QStringLiteral("the adb server sent a list of no devices"));
        return;
    }
    ++stream_lists_;
    if (!healthy_) {
        held_lines_ = lines;
        check_version();
        return;
    }
    take_list(lines);
}

// Until what listens has answered a request, its stream proves nothing: a peer that sends anything
// that parses as frames would otherwise count as a server, and each reconnection as a recovery.
void DeviceMonitor::check_version() {
    if (checking_version_)
        return;
    checking_version_ = true;
    AdbExchange::start(jobs_, port_, {QByteArrayLiteral("host:version")}, AdbExchange::Reply::frame,
                       timing_.listing, [this, generation = generation_](const AdbResult& result) {
                           if (generation != generation_)
                               return;
                           checking_version_ = false;
                           if (result.outcome == AdbResult::Outcome::failed) {
                               on_healthy(); // a refusal in the protocol's own form is an answer
                               return;
                           }
                           if (!result.ok()) {
                               on_lost(result.outcome, result.message);
                               return;
                           }
                           const std::optional<int> version = parse_hex_length(result.payload);
                           if (!version) {
                               on_lost(AdbResult::Outcome::broken,
                                       QStringLiteral("the adb server's version is no number"));
                               return;
                           }
                           server_version_ = version;
                           on_healthy();
                       });
}

void DeviceMonitor::on_healthy() {
    if (healthy_)
        return;
    healthy_ = true;
    next_retry_ = timing_.first_retry;
    server_start_tried_ = false;
    set_state(ServerState::listing);
    if (std::optional<QByteArray> held = std::exchange(held_lines_, std::nullopt))
        take_list(*held);
    Q_EMIT server_answered();
}

// The server's list, asked: what the stream keeps to itself shows here.
void DeviceMonitor::check_list() {
    if (checking_list_ || !healthy_)
        return;
    checking_list_ = true;
    AdbExchange::start(
        jobs_, port_, {QByteArrayLiteral("host:devices-l")}, AdbExchange::Reply::frame, timing_.listing,
        [this, heard = stream_lists_, generation = generation_](const AdbResult& result) {
            if (generation != generation_)
                return;
            checking_list_ = false;
            if (result.outcome == AdbResult::Outcome::failed) {
                Q_EMIT server_answered();
                return; // it answers, if oddly: the stream stays the list
            }
            // A server that hangs or garbles a question this simple has gone.
            if (!result.ok()) {
                on_lost(result.outcome, result.message);
                return;
            }
            if (!is_device_listing(result.payload)) {
                on_lost(AdbResult::Outcome::broken, QStringLiteral("the adb server's list is none"));
                return;
            }
            // A list the stream sent meanwhile is at least as new as this answer.
            if (stream_lists_ == heard)
                take_list(result.payload);
            Q_EMIT server_answered();
        });
}

void DeviceMonitor::take_list(const QByteArray& lines) {
    if (taken_lines_ == lines)
        return; // the stream's list and the server's answer agree, as they mostly do
    taken_lines_ = lines;
    DeviceList listed = parse_device_listing(lines);
    DeviceList unready;
    listed.removeIf([&unready](const DeviceRecord& record) {
        if (has_card(record))
            return false;
        unready.append(record);
        return true;
    });
    set_unready(std::move(unready));
    QSet<QString> ready;
    ready.reserve(listed.size());
    for (DeviceRecord& record : listed) {
        record = for_display(record);
        if (record.state() != DeviceRecord::State::device)
            continue;
        const QString key = device_key(record);
        ready.insert(key);
        if (const auto known = devices_.find(key); known != devices_.end()) {
            if (known->reading.set_listed(record))
                known->shown.reset();
            continue;
        }
        Device& device = devices_[key];
        device.reading = DeviceReading(record);
        device.ready_for.start();
        want(key, device);
    }
    devices_.removeIf([this, &ready](const auto& entry) {
        if (ready.contains(entry.key()))
            return false;
        queue_.remove(entry.key());
        return true;
    });
    listed_ = std::move(listed);
    changed_ = true;
    run_queue();
    publish();
}

void DeviceMonitor::on_lost(AdbResult::Outcome why, const QString& message) {
    qCDebug(devices_log) << "adb server on port" << port_ << "lost:" << message;
    tracker_->stop();
    forget_devices();
    publish();
    if (why == AdbResult::Outcome::no_server && !adb_.isEmpty() && !server_start_tried_) {
        start_server();
        return;
    }
    set_state(ServerState::not_responding);
    retry_later();
    Q_EMIT server_answered();
}

void DeviceMonitor::abandon_jobs() {
    for (AdbExchange* exchange : jobs_->findChildren<AdbExchange*>(Qt::FindDirectChildrenOnly))
        exchange->abandon();
    checking_version_ = false;
    checking_list_ = false;
    queue_.clear();
    on_time_.clear();
    overdue_->stop();
    for (Device& device : devices_)
        device.asking = false;
    ++generation_; // an answer already on its way (the one being handled, say) is not counted
}

void DeviceMonitor::forget_devices() {
    abandon_jobs();
    healthy_ = false;
    held_lines_.reset();
    taken_lines_.reset();
    listed_.clear();
    devices_.clear();
    changed_ = true;
    set_unready({});
}

void DeviceMonitor::set_unready(DeviceList unready) {
    if (unready == unready_)
        return;
    unready_ = std::move(unready);
    Q_EMIT unready_changed(unready_);
}

void DeviceMonitor::retry_later() {
    retry_->start(next_retry_);
    next_retry_ = std::min(next_retry_ * 2, timing_.longest_retry);
}

void DeviceMonitor::start_server() {
    server_start_tried_ = true;
    set_state(ServerState::starting_server);
    starter_->start(adb_, {QStringLiteral("start-server")}, timing_.start_server);
}

void DeviceMonitor::tick() {
    if (state_ != ServerState::listing)
        return;
    check_list();
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        // One command at a time: a device still answering the last one is not asked again.
        if (it->asking)
            continue;
        it->reading.want_battery();
        want(it.key(), *it);
    }
    run_queue();
}

void DeviceMonitor::refresh() {
    if (!started_)
        return;
    if (state_ != ServerState::listing) {
        server_start_tried_ = false;
        next_retry_ = timing_.first_retry;
        if (!starter_->is_running())
            open_stream();
        return;
    }
    // Every value is read again; until a device's new values are in, its card keeps the old ones. A
    // device that timed out is asked again at once, still behind the devices that answer.
    abandon_jobs();
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        Device& device = *it;
        device.reading.read_again();
        device.resting = false;
        device.ready_for.start();
        want(it.key(), device);
    }
    check_list();
    run_queue();
}

void DeviceMonitor::want(const QString& key, const Device& device) {
    if (device.asking || device.resting || !device.reading.has_work())
        return;
    QueryQueue::Lane lane = QueryQueue::Lane::answering;
    if (device.reading.timeouts() > 0)
        lane = QueryQueue::Lane::late;
    else if (!device.reading.asked_phone())
        lane = QueryQueue::Lane::first;
    queue_.add(key, lane);
}

void DeviceMonitor::run_queue() {
    // An answer runs the queue again; it may come while the queue is being run.
    if (running_queue_) {
        run_queue_again_ = true;
        return;
    }
    running_queue_ = true;
    do {
        run_queue_again_ = false;
        while (std::optional<std::pair<QString, QueryQueue::Room>> next = queue_.take()) {
            const auto it = devices_.find(next->first);
            if (it == devices_.end() || it->asking || it->resting || !it->reading.has_work())
                continue;
            ask(next->first, *it, next->second);
        }
    } while (run_queue_again_);
    running_queue_ = false;
}

void DeviceMonitor::ask(const QString& key, Device& device, QueryQueue::Room room) {
    device.asking = true;
    queue_.started(room);
    const DeviceReading::Command asked = device.reading.next_command(timing_.query, timing_.slow_battery);
    auto command = std::make_shared<Command>(Command{room, false});
    AdbExchange::start(jobs_, port_, asked.requests, asked.reply, asked.timeout,
                       [this, key, asked, command, asked_at = clock_.elapsed(),
                        generation = generation_](const AdbResult& result) {
                           if (generation != generation_)
                               return;
                           command->answered = true;
                           queue_.ended(command->room);
                           on_answer(key, asked, result, clock_.elapsed() - asked_at);
                       });
    if (room == QueryQueue::Room::on_time) {
        on_time_.emplace_back(clock_.elapsed() + timing_.overdue.count(), command);
        if (!overdue_->isActive())
            overdue_->start(timing_.overdue);
    }
}

// Commands started on time are overdue in the order they started: one timer, set for the oldest.
void DeviceMonitor::on_overdue() {
    const qint64 now = clock_.elapsed();
    bool made_late = false;
    while (!on_time_.empty()) {
        const auto& [due_ms, command] = on_time_.front();
        if (!command->answered && due_ms > now) {
            overdue_->start(static_cast<int>(due_ms - now));
            break;
        }
        if (!command->answered) {
            command->room = QueryQueue::Room::late;
            queue_.made_late();
            made_late = true;
        }
        on_time_.pop_front();
    }
    if (made_late)
        run_queue();
}

void DeviceMonitor::on_answer(const QString& key, const DeviceReading::Command& command,
                              const AdbResult& result, qint64 elapsed_ms) {
    const auto it = devices_.find(key);
    if (it == devices_.end()) {
        run_queue(); // gone meanwhile
        return;
    }
    Device& device = *it;
    device.asking = false;
    if (result.outcome == AdbResult::Outcome::failed) {
        // The server knows the device's state better than its stream said.
        if (const std::optional<DeviceRecord::State> state = device_state_in_refusal(result.message)) {
            on_refused(key, *state);
            return;
        }
    }
    if (!result.ok())
        qCDebug(devices_log) << device.reading.serial() << command.requests.last()
                             << "failed:" << result.message;
    if (device.reading.take(command, result, elapsed_ms, timing_.query)) {
        device.shown.reset();
        changed_ = true;
    }
    if (result.outcome == AdbResult::Outcome::timed_out)
        send_to_rest(key, device);
    else
        want(key, device);
    publish();
    run_queue();
}

// A device the server refused is in the state the refusal says, whatever the lists said: it has no
// card (or an unauthorized one) now, and the server's list, asked at once, says the rest.
void DeviceMonitor::on_refused(const QString& key, DeviceRecord::State state) {
    qCDebug(devices_log) << devices_.value(key).reading.serial() << "refused as"
                         << DeviceRecord::name_of(state);
    devices_.remove(key);
    queue_.remove(key);
    for (qsizetype i = 0; i < listed_.size(); ++i) {
        if (device_key(listed_.at(i)) != key)
            continue;
        if (state == DeviceRecord::State::unauthorized)
            listed_[i] = listed_.at(i).with(STATUS, DeviceRecord::name_of(state));
        else
            listed_.removeAt(i);
        break;
    }
    taken_lines_.reset(); // the next list is taken whatever it says, even what it said before
    changed_ = true;
    publish();
    check_list();
    run_queue();
}

void DeviceMonitor::send_to_rest(const QString& key, Device& device) {
    device.resting = true;
    device.rest = ++last_rest_;
    auto rest = timing_.first_rest;
    for (int i = 1; i < device.reading.timeouts() && rest < timing_.longest_rest; ++i)
        rest *= 2;
    QTimer::singleShot(std::min(rest, timing_.longest_rest), this, [this, key, which = device.rest] {
        const auto it = devices_.find(key);
        if (it == devices_.end() || !it->resting || it->rest != which)
            return;
        it->resting = false;
        want(key, *it);
        run_queue();
    });
}

void DeviceMonitor::publish() {
    // Answers come one at a time, most of them changing nothing: the list is built again only when
    // something shown may have changed, and each record only when something of it did.
    if (!changed_)
        return;
    changed_ = false;
    grace_->stop();
    qint64 next_grace_ms = -1;
    DeviceList shown;
    shown.reserve(listed_.size());
    for (const DeviceRecord& listed : std::as_const(listed_)) {
        if (listed.state() != DeviceRecord::State::device) {
            shown.append(listed);
            continue;
        }
        const QString key = device_key(listed);
        const auto it = devices_.find(key);
        if (it == devices_.end())
            continue;
        Device& device = *it;
        if (device.reading.read()) {
            if (!device.shown)
                device.shown = device.reading.record();
            shown.append(*device.shown);
            continue;
        }
        // Not read yet: the card keeps what it showed, and a new device waits a moment for its values
        // rather than showing stand-ins that change a moment later.
        if (const auto before = published_at_.constFind(key); before != published_at_.cend()) {
            shown.append(published_.at(*before));
            continue;
        }
        const qint64 left = timing_.details_grace.count() - device.ready_for.elapsed();
        if (left <= 0) {
            shown.append(device.reading.record());
            continue;
        }
        next_grace_ms = next_grace_ms < 0 ? left : std::min(next_grace_ms, left);
    }
    if (next_grace_ms >= 0)
        grace_->start(static_cast<int>(next_grace_ms));
    if (shown == published_)
        return;
    published_ = std::move(shown);
    published_at_.clear();
    for (qsizetype i = 0; i < published_.size(); ++i)
        published_at_.insert(device_key(published_.at(i)), i);
    Q_EMIT devices_changed(published_);
}

} // namespace lumivo
