// What following N ready devices costs the real window while nothing changes, and how soon a change
// at the adb server reaches it. The fake adb server runs in a process of its own over the folder that
// FakeTools writes (so its CPU is not counted as ours); fake adb and scrcpy are installed behind a
// "Darwin" host; the window is shown on the X server named by DISPLAY.
//
// Once every card shows a battery level and 3 s of warm-up have passed, over SECONDS:
//   processes    runs of the adb command (the fake adb logs each), i.e. every child the program started
//   commands     shell commands the server received, per minute, and their ratio to the floor: one
//                battery command per device per poll, N x 30 a minute
//   CPU          this process's user + system time (getrusage) as % of one core
//   resident     VmRSS at the end, and what grew over SECONDS: resident size, open descriptors, the
//                monitor's child objects (its connections and timers)
// Then 20 rounds of one plug and one unplug: one more ready device's line written to the server's
// listing file, then taken out again. Each is timed from just before the write to the moment the
// window's DeviceMonitor has emitted devices_changed with the new count and the window has rebuilt its
// cards for it. A plugged device is shown only once its details have been read, so a plug also times
// those reads. The pauses between changes vary, so that changes fall at every phase of the poll. The
// write itself (FakeTools replaces the file whole, syncing it to disk first) is part of each figure;
// standard error tells its share and the window's.
//
// Each N runs in a process of its own: one's heap and caches would otherwise count in the next one's
// resident size.
//
// Usage: lumivo_bench_watch SECONDS N...
#include "AdbServerProcess.h"
#include "BenchProcess.h"
#include "BenchWindow.h"
#include "EventLoopClock.h"
#include "FakeTools.h"
#include "Figures.h"
#include "core/devices/DeviceMonitor.h"
#include "gui/app/MainWindow.h"
#include "gui/cards/DeviceCard.h"
#include "gui/cards/DeviceCardList.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>

extern char** environ;

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// The window has more to do for each change than the monitor alone: a coarser look will do.
bool run_loop_until(const std::function<bool()>& condition, int timeout_ms) {
    return bench::run_loop_until(condition, timeout_ms, 20);
}

using bench::cpu_seconds;
using bench::run_loop_for;

constexpr int ROUNDS = 20;
constexpr int WARM_UP_MS = 3000;
constexpr int READY_TIMEOUT_MS = 60000;
constexpr int CHANGE_TIMEOUT_MS = 10000;
constexpr int POLLS_PER_MINUTE = 60000 / POLL_INTERVAL_MS;
const QString PLUGGED = u"PLUGGED01"_s;

int count_lines_starting(const QString& text, QStringView prefix) {
    const QStringList lines = text.split(u'\n');
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [prefix](const QString& line) { return line.startsWith(prefix); }));
}

// Descriptors open in this process now: sockets, pipes, files.
int open_descriptors() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size());
}

double resident_mib() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

QString device_line(const QString& serial, int usb_port, int transport_id) {
    return u"%1 device usb:1-%2 product:bench model:Bench_%2 device:bench transport_id:%3"_s.arg(serial)
        .arg(usb_port)
        .arg(transport_id);
}

void print(int devices, const char* what, double value) {
    bench::print_figure(("watch" + std::to_string(devices) + "_" + what).c_str(), value);
}

double max_of(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

int run(int seconds, int devices) {
    test::ScopedHost host(u"Darwin"_s);
    test::FakeTools fake(host);
    fake.install_adb();
    fake.install_scrcpy();
    QStringList listing;
    for (int i = 0; i < devices; ++i) {
        const QString serial = u"WATCH%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        listing << device_line(serial, i + 1, i + 1);
        fake.add_device_answers(serial, u"Bench %1"_s.arg(i), 10 + i % 90);
    }
    fake.add_device_answers(PLUGGED, u"Plugged"_s, 77);
    fake.set_listing(listing);
    const bench::AdbServerProcess server(fake);
    if (!server.ok())
        return 1;

    auto* window = bench::make_window();
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    DeviceMonitor* monitor = window->findChild<DeviceMonitor*>();
    if (!monitor) {
        std::fprintf(stderr, "watch: the window has no DeviceMonitor\n");
        return 1;
    }
    const auto all_cards_show_battery = [&] {
        const QList<DeviceCard*> cards = window->findChildren<DeviceCard*>();
        return cards.size() == devices && std::all_of(cards.begin(), cards.end(), [](const DeviceCard* card) {
                   return card->device().battery().has_value();
               });
    };
    if (!run_loop_until(all_cards_show_battery, READY_TIMEOUT_MS)) {
        std::fprintf(stderr, "watch: %d cards with a battery level did not show within %d s\n", devices,
                     READY_TIMEOUT_MS / 1000);
        return 1;
    }
    run_loop_for(WARM_UP_MS);

    // Connected after the window's own connection, so it runs once the window has shown the list.
    QElapsedTimer clock;
    clock.start();
    qsizetype expected_count = -1;
    qint64 seen_ns = -1;
    int lists = 0;
    DeviceList last_seen;
    QEventLoop* waiting = nullptr;
    QObject::connect(monitor, &DeviceMonitor::devices_changed, monitor, [&](const DeviceList& shown) {
        ++lists;
        if (expected_count < 0 || seen_ns >= 0 || shown.size() != expected_count)
            return;
        seen_ns = clock.nsecsElapsed();
        last_seen = shown;
        if (waiting)
            waiting->quit();
    });

    // Nothing changes at the server meanwhile: what is spent is the price of following it.
    const int starts_before = count_lines_starting(fake.adb_log(), u"start ");
    const int commands_before = server.count_requests("shell");
    const int requests_before = server.count_requests("");
    const int checks_before = server.count_requests("host:devices-l");
    const int lists_before = lists;
    const double cpu_before = cpu_seconds();
    const double rss_before = resident_mib();
    const int descriptors_before = open_descriptors();
    const qsizetype objects_before = monitor->findChildren<QObject*>().size();
    const qint64 steady_from = clock.nsecsElapsed();
    // The busiest second, to tell a steady cost from spikes.
    double busiest_second = 0, second_cpu = cpu_before;
    QTimer second;
    second.setTimerType(Qt::PreciseTimer);
    QObject::connect(&second, &QTimer::timeout, &second, [&] {
        const double now = cpu_seconds();
        busiest_second = std::max(busiest_second, now - second_cpu);
        second_cpu = now;
    });
    second.start(1000);
    run_loop_for(seconds * 1000);
    second.stop();
    const double wall_s = static_cast<double>(clock.nsecsElapsed() - steady_from) / 1e9;
    const double cpu_s = cpu_seconds() - cpu_before;
    const int starts = count_lines_starting(fake.adb_log(), u"start ") - starts_before;
    const int commands = server.count_requests("shell") - commands_before;
    const int requests = server.count_requests("") - requests_before;
    const int checks = server.count_requests("host:devices-l") - checks_before;
    const int steady_lists = lists - lists_before;
    const double commands_per_min = commands * 60.0 / wall_s;
    const double rss = resident_mib();
    // Nothing may grow while nothing changes: connections, timers and conversations, memory.
    const int descriptors_growth = open_descriptors() - descriptors_before;
    const qsizetype objects_growth = monitor->findChildren<QObject*>().size() - objects_before;

    std::vector<double> plug_ms, unplug_ms;
    DeviceList with_plugged;
    std::vector<double> write_ms;
    bool all_seen = true;
    const auto time_change = [&](const QStringList& lines) {
        QEventLoop loop;
        waiting = &loop;
        expected_count = lines.size();
        seen_ns = -1;
        QTimer::singleShot(CHANGE_TIMEOUT_MS, &loop, &QEventLoop::quit);
        const qint64 written_ns = clock.nsecsElapsed();
        fake.set_listing(lines);
        write_ms.push_back(static_cast<double>(clock.nsecsElapsed() - written_ns) / 1e6);
        loop.exec();
        waiting = nullptr;
        expected_count = -1;
        if (seen_ns < 0) {
            all_seen = false;
            return static_cast<double>(CHANGE_TIMEOUT_MS);
        }
        return static_cast<double>(seen_ns - written_ns) / 1e6;
    };
    for (int round = 0; round < ROUNDS; ++round) {
        // adb gives a device that comes back a new transport id.
        const QString plugged = device_line(PLUGGED, devices + 1, devices + 1 + round);
        run_loop_for(200 + (round * 137) % 500);
        plug_ms.push_back(time_change(listing + QStringList{plugged}));
        with_plugged = last_seen;
        run_loop_for(200 + (round * 211) % 500);
        unplug_ms.push_back(time_change(listing));
    }

    print(devices, "processes", starts);
    print(devices, "commands_per_min", commands_per_min);
    print(devices, "floor_ratio", commands_per_min / (devices * POLLS_PER_MINUTE));
    print(devices, "cpu_percent", 100 * cpu_s / wall_s);
    print(devices, "rss_mib", rss);
    print(devices, "rss_growth_mib", rss - rss_before);
    print(devices, "descriptors_growth", descriptors_growth);
    print(devices, "objects_growth", static_cast<double>(objects_growth));
    print(devices, "plug_ms_median", bench::median(plug_ms));
    print(devices, "plug_ms_max", max_of(plug_ms));
    print(devices, "unplug_ms_median", bench::median(unplug_ms));
    print(devices, "unplug_ms_max", max_of(unplug_ms));
    std::fprintf(stderr,
                 "watch %d: over %.1f s, %d requests (%d shell, %d host:devices-l), %d lists emitted, the "
                 "busiest second %.1f %% of a core; adb runs in all: %d\n",
                 devices, wall_s, requests, commands, checks, steady_lists, 100 * busiest_second,
                 count_lines_starting(fake.adb_log(), u"start "));
    if (!all_seen)
        std::fprintf(stderr, "watch %d: a change did not reach the window within %d s\n", devices,
                     CHANGE_TIMEOUT_MS / 1000);

    // How much of a change's time is the window's own: the same two lists handed to it directly. The
    // monitor says nothing meanwhile, since nothing changes at the server.
    if (with_plugged.size() == devices + 1) {
        const DeviceList without_plugged = last_seen;
        std::vector<double> rebuild_ms;
        for (int i = 0; i < 2 * ROUNDS; ++i) {
            QElapsedTimer call;
            call.start();
            window->findChild<DeviceCardList*>()->show_devices(i % 2 ? without_plugged : with_plugged);
            rebuild_ms.push_back(static_cast<double>(call.nsecsElapsed()) / 1e6);
            run_loop_for(20);
        }
        std::fprintf(stderr,
                     "watch %d: of each change (medians), writing the listing file takes %.1f ms and the "
                     "window's rebuild of its cards %.1f ms\n",
                     devices, bench::median(write_ms), bench::median(rebuild_ms));
    }

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return all_seen ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 2 ? std::atoi(argv[1]) : 0;
    bool valid = seconds > 0;
    for (int i = 2; i < argc; ++i)
        valid = valid && std::atoi(argv[i]) > 0;
    if (!valid) {
        std::fprintf(stderr, "usage: %s SECONDS N...\n", argv[0]);
        return 2;
    }
    if (argc > 3) {
        int status = 0;
        for (int i = 2; i < argc; ++i) {
            char* args[] = {argv[0], argv[1], argv[i], nullptr};
            pid_t pid = -1;
            if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0 ||
                bench::wait_for_exit(pid) != 0)
                status = 1;
        }
        return status;
    }
    QApplication app(argc, argv);
    return run(seconds, std::atoi(argv[2]));
}
