#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <optional>
#include <utility>

namespace lumivo {

// Which device is asked next, so that a phone that hangs costs only itself. Devices wait in three
// lanes: one never asked anything goes first (a new phone is asked at once, whatever the others do),
// then devices that answer, then devices whose last command timed out. Commands of the first two run
// side by side up to `on_time_limit`; one whose answer is overdue leaves its room to the others and
// counts among the late ones, and a device of the last lane is asked only while fewer than
// `late_limit` commands are late. Each device waits in one lane at most once.
class QueryQueue {
public:
    enum class Lane { first, answering, late };
    // Where a running command counts.
    enum class Room { on_time, late };

    QueryQueue(int on_time_limit, int late_limit);

    // Queues the device in `lane`, or moves it there when it waits in another.
    void add(const QString& key, Lane lane);
    void remove(const QString& key) { queued_.remove(key); }
    bool contains(const QString& key) const { return queued_.contains(key); }
    // The next device that may be asked now, taken off the queue, and the room its command takes; the
    // caller starts it (or drops it) before asking again.
    std::optional<std::pair<QString, Room>> take();

    void started(Room room) { ++running_[index(room)]; }
    void ended(Room room) { --running_[index(room)]; }
    // A command started on time is overdue.
    void made_late();
    // Forgets every device and every running command.
    void clear();

private:
    static int index(Room room) { return room == Room::on_time ? 0 : 1; }
    static int index(Lane lane) { return static_cast<int>(lane); }
    std::optional<QString> pop(Lane lane);

    int limits_[2];
    int running_[2] = {0, 0};
    // In order of arrival; an entry whose device has left the lane since is skipped when reached.
    std::deque<QString> lanes_[3];
    QHash<QString, Lane> queued_;
};

} // namespace lumivo
