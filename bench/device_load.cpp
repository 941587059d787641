// What phones that hang or answer slowly, a port that sends garbage, and a long list of devices cost
// the device monitor and the phones that answer. The monitor runs on its own (no window), with its
// default timings, ticked every POLL_INTERVAL_MS as the window's poll ticks it.
//
//   hung SECONDS      10 phones whose every command hangs, listed first, and 3 that answer. After a
//                     10 s warm-up, over SECONDS: the longest gap between two battery reads of a phone
//                     that answers. Then 3 plugs of a new phone at different phases of the poll: from
//                     the listing's change to the first command on that phone (its host:transport).
//                     Then Refresh, a plug at once, and the same two figures over the 10 s after it
//                     (the time from Refresh to a phone's first battery read counts as a gap).
//   slow SECONDS      one phone whose `dumpsys battery` answers after 5 s: when its level first shows
//                     (-1 when not within SECONDS), and the battery commands it was sent meanwhile.
//   garbage SECONDS   a port whose every answer is "OKAY" and a stream of empty frames, then the end of
//                     the connection: the track connections made to it over SECONDS, and the signals the
//                     monitor emitted (each repaints the window).
//   silent ROUNDS     changes that adb's track stream keeps to itself (the fake's track-silent), one
//                     of three kinds per round (unauthorized after offline, offline after device, gone)
//                     at different phases of the poll: from the listing's change to the list shown.
//   cpu SECONDS N...  N ready devices, the fake server in a process of its own: this process's CPU as %
//                     of one core over SECONDS once every level is in, lists emitted, and the shell
//                     commands against the floor (one battery read per device per poll). Each N runs in
//                     a process of its own.
//
// The first three run the fake adb server in this process: their figures are seconds, not CPU.
#include "AdbServerProcess.h"
#include "BenchProcess.h"
#include "EventLoopClock.h"
#include "FakeAdbServer.h"
#include "Figures.h"
#include "core/controller/ControllerSetup.h"
#include "core/devices/DeviceMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>

extern char** environ;

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

using bench::cpu_seconds;
using bench::run_loop_for;
using bench::run_loop_until;

constexpr int HUNG_PHONES = 10;
constexpr int GOOD_PHONES = 3;
constexpr int WARM_UP_MS = 10000;
constexpr int PLUGS = 3;
constexpr int AFTER_REFRESH_MS = 10000;
constexpr int FIRST_QUESTION_TIMEOUT_MS = 30000;
constexpr int SLOW_BATTERY_MS = 5000;
constexpr int READY_TIMEOUT_MS = 120000;
constexpr int POLLS_PER_MINUTE = 60000 / POLL_INTERVAL_MS;
const QByteArray BATTERY = "dumpsys battery";

// The files of a phone that answers its five questions at once.
void plant_phone(const test::FakeAdbServer& server, const QString& serial, int battery) {
    const QString prefix = u"-s_"_s + serial + u"_shell_"_s;
    server.put(prefix + u"getprop_ro.product.model"_s, "Bench " + serial.toUtf8() + "\n");
    server.put(prefix + u"getprop_ro.product.manufacturer"_s, "Google\n");
    server.put(prefix + u"getprop_ro.build.version.release"_s, "14\n");
    server.put(prefix + u"wm_size"_s, "Physical size: 1080x2400\n");
    server.put(prefix + u"dumpsys_battery"_s,
               "Current Battery Service state:\n  level: " + QByteArray::number(battery) + "\n");
}

QByteArray line_of(const QString& serial, int transport_id) {
    return serial.toUtf8() +
           " device product:bench model:Bench transport_id:" + QByteArray::number(transport_id) + "\n";
}

// A monitor ticked as the window's poll ticks it.
struct TickedMonitor {
    DeviceMonitor monitor;
    QTimer poll;

    explicit TickedMonitor(quint16 port) : monitor(port) {
        poll.setTimerType(Qt::PreciseTimer);
        QObject::connect(&poll, &QTimer::timeout, &monitor, &DeviceMonitor::tick);
        monitor.start();
        poll.start(POLL_INTERVAL_MS);
    }
};

// When each phone was sent a battery read, and when each phone was first asked anything, as the fake
// server received them (ms since `clock` started).
struct RequestTimes {
    QHash<QString, std::vector<qint64>> battery_ms;
    QHash<QString, qint64> first_transport_ms;
    QHash<QString, qsizetype> seen; // requests of each phone counted so far

    RequestTimes(test::FakeAdbServer& server, const QElapsedTimer& clock, const QStringList& watched) {
        QObject::connect(&server, &test::FakeAdbServer::request_received, &server,
                         [this, &server, &clock, watched](const QByteArray& request) {
                             const qint64 now = clock.elapsed();
                             if (request.startsWith("host:transport:")) {
                                 const QString serial = QString::fromUtf8(request.mid(15));
                                 if (!first_transport_ms.contains(serial))
                                     first_transport_ms.insert(serial, now);
                                 return;
                             }
                             // A device's request: whose, the server's own record says.
                             for (const QString& serial : watched) {
                                 const QList<QByteArray> asked = server.device_requests(serial.toUtf8());
                                 if (asked.size() == seen.value(serial))
                                     continue;
                                 seen.insert(serial, asked.size());
                                 if (asked.last().endsWith(BATTERY))
                                     battery_ms[serial].push_back(now);
                             }
                         });
    }

    // The longest gap between battery reads of `serials` within [from, to], counting the time from
    // `from` to a phone's first read and from its last read to `to`.
    double longest_gap_ms(const QStringList& serials, qint64 from, qint64 to) const {
        double longest = 0;
        for (const QString& serial : serials) {
            qint64 last = from;
            for (qint64 at : battery_ms.value(serial)) {
                if (at < from || at > to)
                    continue;
                longest = std::max(longest, static_cast<double>(at - last));
                last = at;
            }
            longest = std::max(longest, static_cast<double>(to - last)); // a gap not over yet
        }
        return longest;
    }
};

int run_hung(int seconds) {
    QTemporaryDir dir;
    test::FakeAdbServer server(dir.path());
    if (!server.listen())
        return 1;
    QByteArray lines;
    QStringList good;
    int transport = 1;
    for (int i = 0; i < HUNG_PHONES; ++i) {
        const QString serial = u"HUNG%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        server.put(u"hang-"_s + serial, {});
        lines += line_of(serial, transport++);
    }
    for (int i = 0; i < GOOD_PHONES; ++i) {
        const QString serial = u"GOOD%1"_s.arg(i);
        plant_phone(server, serial, 50 + i);
        lines += line_of(serial, transport++);
        good << serial;
    }
    const QString plugged = u"NEW"_s;
    plant_phone(server, plugged, 77);
    server.set_listing(lines);

    QElapsedTimer clock;
    clock.start();
    RequestTimes times(server, clock, good);
    TickedMonitor ticked(server.port());
    run_loop_for(WARM_UP_MS);
    const qint64 steady_from = clock.elapsed();
    run_loop_for(seconds * 1000);
    const double steady_gap = times.longest_gap_ms(good, steady_from, clock.elapsed());

    // A new phone's first question, at different phases of the poll.
    const auto first_question_ms = [&](int pause_ms) {
        times.first_transport_ms.remove(plugged);
        run_loop_for(pause_ms);
        const qint64 plugged_at = clock.elapsed();
        server.set_listing(lines + line_of(plugged, transport++));
        run_loop_until([&] { return times.first_transport_ms.contains(plugged); }, FIRST_QUESTION_TIMEOUT_MS);
        const double waited =
            static_cast<double>(times.first_transport_ms.value(plugged, clock.elapsed()) - plugged_at);
        server.set_listing(lines);
        return waited;
    };
    std::vector<double> first_ms;
    for (int round = 0; round < PLUGS; ++round)
        first_ms.push_back(first_question_ms(300 + round * 700));
    const double plug_max = *std::max_element(first_ms.begin(), first_ms.end());

    run_loop_for(1000);
    times.first_transport_ms.remove(plugged);
    const qint64 refreshed_at = clock.elapsed();
    ticked.monitor.refresh();
    server.set_listing(lines + line_of(plugged, transport++));
    run_loop_until([&] { return times.first_transport_ms.contains(plugged); }, FIRST_QUESTION_TIMEOUT_MS);
    const double refresh_first =
        static_cast<double>(times.first_transport_ms.value(plugged, clock.elapsed()) - refreshed_at);
    run_loop_for(std::max<int>(0, AFTER_REFRESH_MS - static_cast<int>(clock.elapsed() - refreshed_at)));
    const double refresh_gap = times.longest_gap_ms(good, refreshed_at, clock.elapsed());

    bench::print_figure("hung_good_battery_gap_ms", steady_gap);
    bench::print_figure("hung_new_first_question_ms", plug_max);
    bench::print_figure("hung_refresh_new_first_question_ms", refresh_first);
    bench::print_figure("hung_refresh_good_battery_gap_ms", refresh_gap);
    std::fprintf(stderr, "hung: plugs' first questions (ms):");
    for (double ms : first_ms)
        std::fprintf(stderr, " %.0f", ms);
    std::fprintf(stderr, "; most connections open at once: %d\n", server.most_open_connections());
    return 0;
}

int run_slow(int seconds) {
    QTemporaryDir dir;
    test::FakeAdbServer server(dir.path());
    if (!server.listen())
        return 1;
    const QString serial = u"SLOW"_s;
    plant_phone(server, serial, 42);
    server.put(u"-s_SLOW_shell_dumpsys_battery.delay"_s, QByteArray::number(SLOW_BATTERY_MS));
    server.set_listing(line_of(serial, 1));
    QElapsedTimer clock;
    clock.start();
    TickedMonitor ticked(server.port());
    const bool shown = run_loop_until(
        [&] {
            const DeviceList& devices = ticked.monitor.devices();
            return devices.size() == 1 && devices.first().battery().has_value();
        },
        seconds * 1000);
    bench::print_figure("slow_battery_level_shown_s",
                        shown ? static_cast<double>(clock.elapsed()) / 1000 : -1);
    bench::print_figure("slow_battery_asks",
                        static_cast<double>(server.device_requests("SLOW").count("shell,v2,raw:" + BATTERY)));
    return 0;
}

int run_garbage(int seconds) {
    QTemporaryDir dir;
    test::FakeAdbServer server(dir.path());
    if (!server.listen())
        return 1;
    // Frames without end: each "0000" is an empty list, or an empty version.
    const QByteArray garbage = "OKAY" + QByteArray("0000").repeated(16384);
    for (const QString& request :
         {u"host_track-devices-l"_s, u"host_track-devices"_s, u"host_version"_s, u"host_devices-l"_s})
        server.put(u"raw-"_s + request, garbage);
    DeviceMonitor monitor(server.port());
    int states = 0, lists = 0;
    QObject::connect(&monitor, &DeviceMonitor::server_state_changed, &monitor, [&states] { ++states; });
    QObject::connect(&monitor, &DeviceMonitor::devices_changed, &monitor, [&lists] { ++lists; });
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &monitor, &DeviceMonitor::tick);
    monitor.start();
    poll.start(POLL_INTERVAL_MS);
    run_loop_for(seconds * 1000);
    bench::print_figure("garbage_track_connections", server.count_requests("host:track-devices"));
    bench::print_figure("garbage_state_signals", states);
    bench::print_figure("garbage_list_signals", lists);
    return 0;
}

// "SERIAL STATE" of each record, in order.
QStringList states_of(const DeviceList& devices) {
    QStringList states;
    for (const DeviceRecord& record : devices)
        states << record.serial() + u' ' + record.status();
    return states;
}

int run_silent(int rounds) {
    QTemporaryDir dir;
    test::FakeAdbServer server(dir.path());
    if (!server.listen())
        return 1;
    plant_phone(server, u"A"_s, 60);
    struct Change {
        QByteArray before, after;
        QStringList shown_before, shown_after;
    };
    const QList<Change> changes{
        {"A offline", "A unauthorized", {}, {u"A unauthorized"_s}},
        {"A device", "A offline", {u"A device"_s}, {}},
        {"A device", "", {u"A device"_s}, {}},
    };
    QElapsedTimer clock;
    clock.start();
    TickedMonitor ticked(server.port());
    std::vector<double> shown_ms;
    int transport = 1;
    for (int round = 0; round < rounds; ++round) {
        const Change& change = changes.at(round % changes.size());
        server.remove(u"track-silent"_s);
        const QByteArray id = " transport_id:" + QByteArray::number(transport++) + "\n";
        server.set_listing(change.before + id);
        if (!run_loop_until([&] { return states_of(ticked.monitor.devices()) == change.shown_before; },
                            FIRST_QUESTION_TIMEOUT_MS)) {
            std::fprintf(stderr, "silent: the list before round %d was not shown\n", round);
            return 1;
        }
        run_loop_for(100 + (round * 737) % POLL_INTERVAL_MS);
        server.put(u"track-silent"_s, {});
        const qint64 changed_at = clock.elapsed();
        server.set_listing(change.after.isEmpty() ? QByteArray() : change.after + id);
        const bool shown = run_loop_until(
            [&] { return states_of(ticked.monitor.devices()) == change.shown_after; }, AFTER_REFRESH_MS);
        shown_ms.push_back(shown ? static_cast<double>(clock.elapsed() - changed_at) : -1);
    }
    const bool all = std::none_of(shown_ms.begin(), shown_ms.end(), [](double ms) { return ms < 0; });
    bench::print_figure("silent_shown_ms_max",
                        all ? *std::max_element(shown_ms.begin(), shown_ms.end()) : -1);
    std::fprintf(stderr, "silent: each round's change shown after (ms, -1: not within %d s):",
                 AFTER_REFRESH_MS / 1000);
    for (double ms : shown_ms)
        std::fprintf(stderr, " %.0f", ms);
    std::fprintf(stderr, "\n");
    return 0;
}

int run_cpu(int seconds, int devices) {
    QTemporaryDir dir;
    QByteArray lines;
    {
        const test::FakeAdbServer files(dir.path()); // writes the folder; never listens
        for (int i = 0; i < devices; ++i) {
            const QString serial = u"LOAD%1"_s.arg(i, 4, 10, QLatin1Char('0'));
            plant_phone(files, serial, 10 + i % 90);
            lines += line_of(serial, i + 1);
        }
        files.set_listing(lines);
    }
    const bench::AdbServerProcess server(dir.path());
    if (!server.ok())
        return 1;
    TickedMonitor ticked(server.port());
    const auto all_read = [&] {
        const DeviceList& shown = ticked.monitor.devices();
        return shown.size() == devices && std::all_of(shown.begin(), shown.end(), [](const DeviceRecord& r) {
                   return r.battery().has_value();
               });
    };
    if (!run_loop_until(all_read, READY_TIMEOUT_MS)) {
        std::fprintf(stderr, "cpu %d: not every level was in within %d s\n", devices,
                     READY_TIMEOUT_MS / 1000);
        return 1;
    }
    run_loop_for(3000);
    int lists = 0;
    QObject::connect(&ticked.monitor, &DeviceMonitor::devices_changed, &ticked.monitor,
                     [&lists] { ++lists; });
    const int commands_before = server.count_requests("shell");
    QElapsedTimer wall;
    wall.start();
    const double cpu_before = cpu_seconds();
    run_loop_for(seconds * 1000);
    const double cpu_s = cpu_seconds() - cpu_before;
    const double wall_s = static_cast<double>(wall.elapsed()) / 1000;
    const double commands_per_min = (server.count_requests("shell") - commands_before) * 60.0 / wall_s;
    const std::string prefix = "load" + std::to_string(devices) + "_";
    bench::print_figure((prefix + "cpu_percent").c_str(), 100 * cpu_s / wall_s);
    bench::print_figure((prefix + "floor_ratio").c_str(), commands_per_min / (devices * POLLS_PER_MINUTE));
    bench::print_figure((prefix + "lists_per_min").c_str(), lists * 60.0 / wall_s);
    return 0;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s hung|slow|garbage SECONDS, %s silent ROUNDS, or %s cpu SECONDS N...\n",
                 program, program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage(argv[0]);
    const std::string what = argv[1];
    const int seconds = std::atoi(argv[2]);
    if (seconds <= 0)
        return usage(argv[0]);
    if (what == "cpu" && argc > 4) {
        int status = 0;
        for (int i = 3; i < argc; ++i) {
            char* args[] = {argv[0], argv[1], argv[2], argv[i], nullptr};
            pid_t pid = -1;
            if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0 ||
                bench::wait_for_exit(pid) != 0)
                status = 1;
        }
        return status;
    }
    QCoreApplication app(argc, argv);
    if (what == "hung")
        return run_hung(seconds);
    if (what == "slow")
        return run_slow(seconds);
    if (what == "garbage")
        return run_garbage(seconds);
    if (what == "silent")
        return run_silent(seconds);
    if (what == "cpu" && argc == 4 && std::atoi(argv[3]) > 0)
        return run_cpu(seconds, std::atoi(argv[3]));
    return usage(argv[0]);
}
