#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include <sys/resource.h>

// Waiting and CPU time for the benchmarks that time the monitor from inside its own process.
namespace bench {

// QTest::qWait sleeps up to 10 ms between turns of the loop, which would hold back the very events
// timed here; a loop of our own wakes for each of them.
inline void run_loop_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the loop until `condition` holds, looking every `step_ms`, or until `timeout_ms` have passed.
inline bool run_loop_until(const std::function<bool()>& condition, int timeout_ms, int step_ms = 5) {
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < timeout_ms)
        run_loop_for(step_ms);
    return condition();
}

// This process's user and system time so far.
inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace bench
