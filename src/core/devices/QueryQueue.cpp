/*
 * Each lane is a deque of keys, and a hash holds the lane where each key really waits; where the
 * two disagree, the hash wins. take() hands out a key without counting it, so the caller reports
 * started() with the returned room, then ended(). made_late() moves a running command's count
 * between rooms.
 */
#include "core/devices/QueryQueue.h"

#include <algorithm>

namespace lumivo {

QueryQueue::QueryQueue(int on_time_limit, int late_limit)
    : limits_{std::max(1, on_time_limit), std::max(1, late_limit)} {}

void QueryQueue::add(const QString& key, Lane lane) {
    const auto queued = queued_.constFind(key);
    if (queued != queued_.cend() && *queued == lane)
        return;
    queued_.insert(key, lane);
    lanes_[index(lane)].push_back(key);
}

std::optional<QString> QueryQueue::pop(Lane lane) {
    std::deque<QString>& waiting = lanes_[index(lane)];
    while (!waiting.empty()) {
        QString key = std::move(waiting.front());
        waiting.pop_front();
        const auto queued = queued_.constFind(key);
        // Moving a key leaves its old entry behind: after add(k, answering) and add(k, late), the
        // answering entry is dropped here and the late one is served.
        if (queued == queued_.cend() || *queued != lane)
            continue;
        queued_.erase(queued);
        return key;
    }
    return std::nullopt;
}

std::optional<std::pair<QString, QueryQueue::Room>> QueryQueue::take() {
    if (running_[index(Room::on_time)] < limits_[index(Room::on_time)]) {
        for (Lane lane : {Lane::first, Lane::answering})
            if (std::optional<QString> key = pop(lane))
                return std::pair(std::move(*key), Room::on_time);
    }
    if (running_[index(Room::late)] < limits_[index(Room::late)]) {
        if (std::optional<QString> key = pop(Lane::late))
            return std::pair(std::move(*key), Room::late);
    }
    return std::nullopt;
}

void QueryQueue::made_late() {
    ended(Room::on_time);
    started(Room::late);
}

void QueryQueue::clear() {
    for (std::deque<QString>& lane : lanes_)
        lane.clear();
    queued_.clear();
    running_[0] = running_[1] = 0;
}

} // namespace lumivo
