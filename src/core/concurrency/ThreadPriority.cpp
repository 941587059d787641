#include "core/concurrency/ThreadPriority.h"

#include <QtGlobal>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif
#if defined(Q_OS_LINUX)
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace lumivo {

namespace {

// One thread at normal priority that runs what lowered threads hand it, one piece at a time.
struct NormalPriorityRunner {
    struct Task {
        const std::function<void()>* fn;
        bool done = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task*> tasks;
    bool started = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !tasks.empty(); });
            Task* task = tasks.front();
            tasks.pop_front();
            lock.unlock();
            (*task->fn)();
            lock.lock();
            task->done = true;
            changed.notify_all();
        }
    }
};

// Never destroyed: its thread lives as long as the process, and detached workers may use it late.
NormalPriorityRunner& runner() {
    static auto* instance = new NormalPriorityRunner;
    return *instance;
}

#if defined(Q_OS_LINUX)
// Nice steps above the main thread: a thread at nice +5 gets about a third of the share of one at 0.
constexpr int LOWER_NICE_BY = 5;

int nice_of(pid_t thread) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    return errno == 0 ? nice : 0;
}

// The process's id is its main thread's: that thread's nice value is the program's normal.
int normal_nice() {
    return nice_of(::getpid());
}

#elif !defined(Q_OS_WIN)
// The main thread's scheduling priority, taken while static objects are built (on the main thread).
const int main_thread_priority = [] {
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return param.sched_priority;
}();
#endif

} // namespace

void lower_current_thread_priority() {
#if defined(Q_OS_WIN)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(Q_OS_LINUX)
    // On Linux the nice value belongs to each thread, and setpriority() with a thread id sets it.
    const pid_t self = ::gettid();
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(19, nice_of(self) + LOWER_NICE_BY));
#else
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return;
    param.sched_priority = (sched_get_priority_min(policy) + main_thread_priority) / 2;
    pthread_setschedparam(pthread_self(), policy, &param);
#endif
}

bool current_thread_priority_is_lowered() {
#if defined(Q_OS_WIN)
    return GetThreadPriority(GetCurrentThread()) < THREAD_PRIORITY_NORMAL;
#elif defined(Q_OS_LINUX)
    return nice_of(::gettid()) > normal_nice();
#else
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return param.sched_priority < main_thread_priority;
#endif
}

void prepare_normal_priority_runner() {
    // A thread takes its creator's priority: one created from a lowered thread would be no use.
    if (current_thread_priority_is_lowered())
        return;
    NormalPriorityRunner& r = runner();
    std::lock_guard lock(r.mutex);
    if (r.started)
        return;
    r.started = true;
    std::thread([&r] { r.run(); }).detach();
}

void run_at_normal_priority(const std::function<void()>& fn) {
    NormalPriorityRunner& r = runner();
    std::unique_lock lock(r.mutex);
    if (r.started && current_thread_priority_is_lowered()) {
        NormalPriorityRunner::Task task{&fn};
        r.tasks.push_back(&task);
        r.changed.notify_all();
        r.changed.wait(lock, [&task] { return task.done; });
        return;
    }
    lock.unlock();
    fn();
}

} // namespace lumivo
