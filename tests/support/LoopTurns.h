#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace lumivo::test {

// Counts the turns of the event loop of the thread that makes it: a zero timer ticks each time the
// events waiting before it have been handled. Work spread over turns lets it tick between its pieces;
// work that holds the loop does not.
class LoopTurns {
public:
    LoopTurns() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (++count_ == at_count_ && at_)
                std::exchange(at_, {})();
        });
        timer_.start();
    }
    int count() const { return count_; }
    // Runs `action` at the turn numbered `count`, from inside the loop. QTRY_… cannot: each of its
    // looks runs the loop for many turns.
    void at(int count, std::function<void()> action) {
        at_count_ = count;
        at_ = std::move(action);
    }

private:
    QTimer timer_;
    int count_ = 0;
    int at_count_ = 0;
    std::function<void()> at_;
};

} // namespace lumivo::test
