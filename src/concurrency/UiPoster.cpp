#include "concurrency/UiPoster.h"

#include "concurrency/PostReceiver.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <deque>
#include <mutex>

namespace lumivo {

struct UiPoster::State {
    std::mutex mutex;
    PostReceiver* receiver = nullptr; // guarded; null once detached
    struct Item {
        std::chrono::steady_clock::time_point due;
        std::function<void()> fn;
    };
    std::deque<Item> queue;
    bool wake_pending = false;

    // UI thread: takes everything posted so far, in order. Due posts run at once; later ones are armed
    // as precise timers, which Qt fires in order of expiry and, for equal expiry, in the order armed.
    static void drain(const std::shared_ptr<State>& self) { self->drain_queue(self); }

    void drain_queue(const std::shared_ptr<State>& self) {
        std::deque<Item> items;
        PostReceiver* target = nullptr;
        {
            std::lock_guard lock(mutex);
            items.swap(queue);
            wake_pending = false;
            target = receiver;
        }
        if (!target)
            return;
        QPointer<PostReceiver> guard(target);
        for (auto& item : items) {
            if (!guard || !still_attached())
                return;
            const auto now = std::chrono::steady_clock::now();
            if (item.due <= now) {
                item.fn();
            } else {
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(item.due - now).count();
                QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, target,
                                   [self, fn = std::move(item.fn)] {
                                       if (self->still_attached())
                                           fn();
                                   });
            }
        }
    }

    bool still_attached() {
        std::lock_guard lock(mutex);
        return receiver != nullptr;
    }
};

UiPoster::UiPoster(QObject* anchor) : state_(std::make_shared<State>()) {
    auto* receiver = new PostReceiver(anchor);
    receiver->on_wake = [state = state_] { State::drain(state); };
    // A receiver destroyed with its window (without an explicit detach) stops the posts first.
    receiver->on_destroy = [poster = *this] { poster.detach(); };
    state_->receiver = receiver;
}

void UiPoster::post(int delay_ms, std::function<void()> fn) const {
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(delay_ms, 0));
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver)
        return;
    state_->queue.push_back({due, std::move(fn)});
    if (!state_->wake_pending) {
        state_->wake_pending = true;
        // A payload-free wake-up: the callable travels through our own queue, under our own mutex.
        // Holding the mutex here keeps the receiver alive until the event is queued.
        QMetaObject::invokeMethod(state_->receiver, "wake", Qt::QueuedConnection);
    }
}

void UiPoster::detach() const {
    std::deque<State::Item> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver = nullptr;
        dropped.swap(state_->queue);
    }
    // `dropped` is destroyed here, outside the lock: a callable's captures may be heavy.
}

bool UiPoster::attached() const { return state_->still_attached(); }

} // namespace lumivo
