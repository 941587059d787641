#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace lumivo {

// The one way from a worker thread to the UI thread: post(delay_ms, fn) runs fn on the UI thread once
// the delay has passed. Posts with equal delays run in the order made. After detach() (the main window
// is going away) every post, pending or new, is dropped. Safe from any thread, also from a detached
// worker that outlives the window: copies of the poster share state that lives as long as they do.
class UiPoster {
public:
    // Must be called on the UI thread; `anchor` is the main window, whose thread runs the posts.
    explicit UiPoster(QObject* anchor);

    void post(int delay_ms, std::function<void()> fn) const;
    // UI thread only. Idempotent.
    void detach() const;
    bool attached() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace lumivo
