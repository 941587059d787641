#include "core/concurrency/UiPoster.h"

#include "core/concurrency/PostReceiver.h"

#include <chrono>
#include <map>
#include <mutex>

namespace lumivo {

using Clock = std::chrono::steady_clock;

// Posts wait in one queue ordered by (due time, sequence number). Both are taken under the mutex, so
// posts with equal delays are due in the order in which they entered the queue; one timer on the UI
// thread runs whatever is due, oldest first. Leaving the order to one Qt timer per post would not do:
// Qt rounds each interval to whole milliseconds, which can swap two posts made within a millisecond.
struct UiPoster::State {
    std::mutex mutex;
    PostReceiver* receiver = nullptr; // guarded; null once detached
    std::map<std::pair<Clock::time_point, quint64>, std::function<void()>> queue;
    quint64 next_seq = 0;
    bool wake_pending = false;

    // UI thread.
    void run_due() {
        std::optional<Clock::time_point> next_due;
        PostReceiver* target = nullptr;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex);
                wake_pending = false;
                target = receiver;
                if (!target || queue.empty())
                    break;
                auto first = queue.begin();
                if (first->first.first > Clock::now()) {
                    next_due = first->first.first;
                    break;
                }
                fn = std::move(first->second);
                queue.erase(first);
            }
            fn(); // outside the lock: it may post again, or close the window
        }
        if (target && next_due) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next_due - Clock::now()).count();
            target->timer.start(static_cast<int>(std::max<qint64>(wait, 0)));
        }
    }

    bool still_attached() {
        std::lock_guard lock(mutex);
        return receiver != nullptr;
    }
};

UiPoster::UiPoster(QObject* anchor) : state_(std::make_shared<State>()) {
    auto* receiver = new PostReceiver(anchor);
    receiver->on_wake = [state = state_] { state->run_due(); };
    // A receiver destroyed with its window (without an explicit detach) stops the posts first.
    receiver->on_destroy = [poster = *this] { poster.detach(); };
    state_->receiver = receiver;
}

void UiPoster::post(int delay_ms, std::function<void()> fn) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver)
        return;
    const auto due = Clock::now() + std::chrono::milliseconds(std::max(delay_ms, 0));
    const auto it = state_->queue.emplace(std::make_pair(due, state_->next_seq++), std::move(fn)).first;
    if (it == state_->queue.begin() && !state_->wake_pending) {
        state_->wake_pending = true;
        // A payload-free wake-up: the callable travels through our own queue, under our own mutex, where
        // ThreadSanitizer can see the hand-over. Holding the mutex keeps the receiver alive meanwhile.
        QMetaObject::invokeMethod(state_->receiver, "wake", Qt::QueuedConnection);
    }
}

void UiPoster::detach() const {
    decltype(state_->queue) dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver = nullptr;
        dropped.swap(state_->queue);
    }
    // `dropped` goes here, outside the lock: a callable's captures may be heavy.
}

bool UiPoster::attached() const {
    return state_->still_attached();
}

} // namespace lumivo
