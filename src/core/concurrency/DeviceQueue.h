#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace lumivo {

// Work for many devices, one piece at a time on each: what waits on a device, in order, and what runs
// there now. Devices have nothing to share and go side by side. Its owner starts and ends the pieces
// and says what happened; this keeps the order and the counts. The waiting contract its owners keep:
// `waiting` counts what is queued behind the running piece, and they announce it whenever it changes
// while something runs.
//
// `Running` is what the owner keeps of the piece under way (a pointer, or a small struct).
template <typename Job, typename Running> class DeviceQueue {
public:
    // Queues `job` behind the others of its device; true when nothing runs there, so that the owner
    // starts the next piece now.
    bool add(const QString& serial, Job job) {
        Device& device = devices_[serial];
        device.waiting.append(std::move(job));
        return !device.running;
    }
    // The next piece for a device with nothing running, taken out of its queue; none while one runs
    // (a slot of the last one's end may have started it already) or when nothing waits, and then the
    // device is forgotten.
    std::optional<Job> take_next(const QString& serial) {
        const auto it = devices_.find(serial);
        if (it == devices_.end() || it->running)
            return std::nullopt;
        if (it->waiting.isEmpty()) {
            devices_.erase(it);
            return std::nullopt;
        }
        return it->waiting.takeFirst();
    }
    void set_running(const QString& serial, Running running) { devices_[serial].running = std::move(running); }
    // The running piece has ended.
    void finish(const QString& serial) {
        if (const auto it = devices_.find(serial); it != devices_.end())
            it->running.reset();
    }

    std::optional<Running> running(const QString& serial) const {
        const auto it = devices_.constFind(serial);
        return it == devices_.constEnd() ? std::nullopt : it->running;
    }
    int waiting(const QString& serial) const {
        const auto it = devices_.constFind(serial);
        return it == devices_.constEnd() ? 0 : static_cast<int>(it->waiting.size());
    }
    const QList<Job>& waiting_jobs(const QString& serial) const {
        static const QList<Job> none;
        const auto it = devices_.constFind(serial);
        return it == devices_.constEnd() ? none : it->waiting;
    }
    // Takes the first waiting job that `matches` out of the device's queue.
    template <typename Match> std::optional<Job> take_waiting(const QString& serial, Match matches) {
        const auto it = devices_.find(serial);
        if (it == devices_.end())
            return std::nullopt;
        for (qsizetype i = 0; i < it->waiting.size(); ++i) {
            if (matches(it->waiting.at(i)))
                return it->waiting.takeAt(i);
        }
        return std::nullopt;
    }
    QStringList serials() const { return devices_.keys(); }
    // What runs on every device.
    QList<Running> running_all() const {
        QList<Running> all;
        for (const Device& device : devices_) {
            if (device.running)
                all.append(*device.running);
        }
        return all;
    }
    // Everything forgotten at once (shutdown); the owner ends what ran.
    void clear() { devices_.clear(); }

private:
    struct Device {
        std::optional<Running> running;
        QList<Job> waiting;
    };
    QHash<QString, Device> devices_;
};

} // namespace lumivo
