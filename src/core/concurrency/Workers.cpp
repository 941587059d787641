#include "core/concurrency/Workers.h"

#include "core/concurrency/ThreadPriority.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumivo {

namespace {
std::mutex count_mutex;
std::condition_variable count_changed;
int count = 0;
} // namespace

void start_worker(std::function<void()> body) {
    {
        std::lock_guard lock(count_mutex);
        ++count;
    }
    prepare_normal_priority_runner();
    // A plain detached thread rather than a QThread: nothing has to delete a thread object on the UI
    // thread afterwards, and its start and end are visible to ThreadSanitizer.
    std::thread([body = std::move(body)] {
        // Below the UI thread: a worker that wakes while the window has work to do lets it go first.
        lower_current_thread_priority();
        body();
        std::lock_guard lock(count_mutex);
        --count;
        count_changed.notify_all();
    }).detach();
}

int running_workers() {
    std::lock_guard lock(count_mutex);
    return count;
}

bool wait_for_workers(int timeout_ms) {
    std::unique_lock lock(count_mutex);
    return count_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return count == 0; });
}

} // namespace lumivo
