#include "concurrency/Workers.h"

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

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
    QThread* thread = QThread::create([body = std::move(body)] {
        body();
        std::lock_guard lock(count_mutex);
        --count;
        count_changed.notify_all();
    });
    // The thread object lives on the starting (UI) thread and is deleted there once the thread ends.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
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
