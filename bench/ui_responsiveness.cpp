// How long the UI event loop goes without running while the real window follows 16 fake devices, one
// of which never answers a command (each of its commands runs into the monitor's time-out while the
// others' battery levels are read at every poll). The fake adb server runs in a process of its own,
// as adb's does, so that its work is not counted as the window's.
//
// A 1 ms precise timer ticks on the UI thread; a stall is the interval between two ticks minus the
// 1 ms the timer is asked to wait. The figures are the longest stall and the median and 99th
// percentile of all of them after the first poll interval, with the UI thread's own CPU time during
// the longest; the longest stall of the first interval (the window's start-up work: the first
// refresh, the cards made ahead in idle turns) on its own;
// and the most CPU the UI thread used between any two ticks. A stall much longer than its CPU time
// was spent waiting: for a core while the fake server and the rest of the machine ran (the
// kernel's run-queue time for the thread, reported beside it), or asleep (the X server, a page fault,
// the timer's own lateness). Set
// LUMIVO_BENCH_VERBOSE to list every stall above 8 ms. Runs on the X server named by DISPLAY.
//
// Usage: lumivo_bench_ui [SECONDS]   (60 by default)
#include "AdbServerProcess.h"
#include "BenchWindow.h"
#include "FakeTools.h"
#include "Figures.h"
#include "gui/app/MainWindow.h"
#include "gui/cards/DeviceCard.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

constexpr int DEVICES = 16;
constexpr int HANGING_DEVICE = 7;

void plant_devices(test::FakeTools& fake) {
    QStringList listing;
    for (int i = 0; i < DEVICES; ++i) {
        const QString serial = u"BENCH%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        listing << serial + u" device usb:1-%1 model:Bench_%1"_s.arg(i);
        if (i != HANGING_DEVICE) {
            fake.add_device_answers(serial, u"Bench %1"_s.arg(i), 10 + 5 * i);
            continue;
        }
        const QString prefix = u"-s_"_s + serial + u"_shell_"_s;
        for (const QString& query :
             {u"getprop_ro.product.model"_s, u"getprop_ro.product.manufacturer"_s,
              u"getprop_ro.build.version.release"_s, u"wm_size"_s, u"dumpsys_battery"_s})
            fake.answer(prefix + query + u".hang"_s, {});
    }
    fake.set_listing(listing);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// The stalls of one phase of the run.
struct Stalls {
    std::vector<double> ms;
    double longest_ms = 0, longest_at_s = 0, longest_cpu_ms = 0, longest_queued_ms = 0;
    void add(double stall_ms, double at_s, double cpu_ms, double queued_ms) {
        ms.push_back(stall_ms);
        if (stall_ms > longest_ms) {
            longest_ms = stall_ms;
            longest_at_s = at_s;
            longest_cpu_ms = cpu_ms;
            longest_queued_ms = queued_ms;
        }
    }
};

double resident_mib() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The time the calling thread has spent runnable but waiting for a core (Linux's schedstat; -1 where
// the kernel does not keep it). The file stays open: it is read at every tick.
class RunQueueTime {
public:
    RunQueueTime() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~RunQueueTime() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RunQueueTime(const RunQueueTime&) = delete;
    RunQueueTime& operator=(const RunQueueTime&) = delete;
    double ms() const {
        char text[128] = {};
        if (fd_ < 0 || ::pread(fd_, text, sizeof text - 1, 0) <= 0)
            return -1;
        unsigned long long on_cpu = 0, queued = 0;
        return std::sscanf(text, "%llu %llu", &on_cpu, &queued) == 2 ? static_cast<double>(queued) / 1e6 : -1;
    }

private:
    int fd_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    int cards = 0;
    {
        test::ScopedHost host(u"Darwin"_s);
        test::FakeTools fake(host);
        fake.install_adb();
        fake.install_scrcpy();
        plant_devices(fake);
        const bench::AdbServerProcess server(fake);
        if (!server.ok())
            return 1;

        auto* window = bench::make_window();
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return 1;

        QElapsedTimer clock;
        qint64 last_tick = 0, ticks = 0;
        // The UI thread's own CPU time tells a stall spent working from one spent waiting for a core.
        double last_cpu = thread_cpu_ms(), busiest = 0;
        const RunQueueTime run_queue;
        double last_queued = run_queue.ms();
        // For the verbose list only (read once, so that a plain run does no extra work per tick): how
        // often the thread went to sleep, and read a page from disk.
        const bool verbose = std::getenv("LUMIVO_BENCH_VERBOSE") != nullptr;
        rusage last_usage{};
        getrusage(RUSAGE_THREAD, &last_usage);
        // In the first poll interval the window is still starting (the first refresh, cards made ahead
        // in idle turns); polling proper follows.
        Stalls starting, polling;
        polling.ms.reserve(static_cast<size_t>(seconds) * 1000);
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double cpu = thread_cpu_ms();
            const double queued = run_queue.ms();
            const double stall_ms = std::max(0.0, (now - last_tick - 1'000'000) / 1e6);
            (now < qint64(POLL_INTERVAL_MS) * 1'000'000 ? starting : polling)
                .add(stall_ms, now / 1e9, cpu - last_cpu, queued - last_queued);
            if (verbose) {
                rusage usage{};
                getrusage(RUSAGE_THREAD, &usage);
                if (stall_ms > 8)
                    std::fprintf(
                        stderr,
                        "stall %.1f ms at %.2f s, %.1f ms CPU, %.1f ms waiting for a core, %ld sleeps, "
                        "%ld pages read\n",
                        stall_ms, now / 1e9, cpu - last_cpu, queued - last_queued,
                        usage.ru_nvcsw - last_usage.ru_nvcsw, usage.ru_majflt - last_usage.ru_majflt);
                last_usage = usage;
            }
            busiest = std::max(busiest, cpu - last_cpu);
            last_tick = now;
            last_cpu = cpu;
            last_queued = queued;
            ++ticks;
        });
        clock.start();
        ticker.start();
        // A loop of our own: QApplication::quit() would close (and so delete) the window first.
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        ticker.stop();
        cards = static_cast<int>(window->findChildren<DeviceCard*>().size());

        bench::print_figure("ui_longest_stall_ms", polling.longest_ms);
        bench::print_figure("ui_stall_median_ms", percentile(polling.ms, 0.5));
        bench::print_figure("ui_stall_p99_ms", percentile(polling.ms, 0.99));
        bench::print_figure("ui_longest_stall_cpu_ms", polling.longest_cpu_ms);
        bench::print_figure("ui_longest_stall_queued_ms", polling.longest_queued_ms);
        bench::print_figure("ui_starting_longest_stall_ms", starting.longest_ms);
        bench::print_figure("ui_starting_longest_stall_cpu_ms", starting.longest_cpu_ms);
        // The longest the UI thread itself worked between two ticks: the part of a stall that is ours,
        // whatever else the machine was running meanwhile.
        bench::print_figure("ui_longest_busy_ms", busiest);
        std::fprintf(stderr,
                     "ui: %lld ticks; the longest stall while polling ended at %.1f s, %.1f ms of it on the "
                     "CPU; %d cards, %d device commands\n",
                     static_cast<long long>(ticks), polling.longest_at_s, polling.longest_cpu_ms, cards,
                     server.count_requests("shell"));
        // The resident set as it is, then once glibc has handed back the free memory it keeps.
        bench::print_figure("ui_rss_mib", resident_mib());
#ifdef __GLIBC__
        malloc_trim(0);
        bench::print_figure("ui_rss_trimmed_mib", resident_mib());
#endif
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return cards == DEVICES ? 0 : 1;
}
