// The cost of our enumeration over the adb runs it makes: get_adb_devices over 8 fake devices
// (1 listing + 5 queries each = 41 runs) against the same 41 runs made one after another by a shell
// loop that also captures each run's output. Medians over RUNS rounds.
//
// Usage: lumivo_bench_enumeration [RUNS]   (30 by default)
#include "BenchProcess.h"
#include "FakeTools.h"
#include "Figures.h"
#include "devices/AdbDevices.h"
#include "support/TestHost.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cstddef>
#include <cstdio>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

constexpr int DEVICES = 8;
using Clock = std::chrono::steady_clock;

// The shell's side: "$1" is adb; every argument list on its own line.
QByteArray shell_loop(const QStringList& serials) {
    QByteArray script = "#!/bin/sh\nadb=$1\nwhile read -r args; do\n  out=$(\"$adb\" $args)\ndone <<'EOF'\n"
                        "devices -l\n";
    for (const QString& serial : serials) {
        const QByteArray prefix = "-s " + serial.toUtf8() + " shell ";
        for (const char* query : {"getprop ro.product.model", "getprop ro.product.manufacturer",
                                  "getprop ro.build.version.release", "wm size", "dumpsys battery"})
            script += prefix + query + "\n";
    }
    return script + "EOF\n";
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
    test::ScopedHost host(u"Darwin"_s);
    test::FakeTools fake(host);
    fake.install_adb();
    QStringList serials, listing;
    for (int i = 0; i < DEVICES; ++i) {
        serials << u"ENUM%1"_s.arg(i);
        listing << serials.last() + u" device usb:1-%1 model:Enum_%1"_s.arg(i);
        fake.add_device_answers(serials.last(), u"Enum %1"_s.arg(i), 50 + i);
    }
    fake.set_listing(listing);
    const QString loop = test::ScopedHost::make_file(fake.path(u"loop.sh"_s), shell_loop(serials), 0755);
    const QString adb = host.path({u"tools"_s, u"macos"_s, u"platform-tools"_s, u"adb"_s});

    // Other load on the machine comes and goes within seconds: each round compares its two runs,
    // made back to back in alternating order, and the figure is the median of those ratios.
    std::vector<double> ours, shell, ratios;
    for (int i = 0; i <= runs; ++i) { // the first round warms the caches and is not counted
        double ours_ms = 0, shell_ms = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const Clock::time_point start = Clock::now();
            if ((turn + i) % 2 == 0) {
                const std::optional<DeviceList> devices = get_adb_devices(adb);
                ours_ms = ms_since(start);
                if (!devices || devices->size() != DEVICES || !devices->last().battery) {
                    std::fprintf(stderr, "the enumeration did not read all %d devices\n", DEVICES);
                    return 1;
                }
            } else {
                const pid_t pid = bench::spawn_quiet(
                    {"/bin/sh", QFile::encodeName(loop).toStdString(), QFile::encodeName(adb).toStdString()});
                if (pid < 0 || bench::wait_for_exit(pid) != 0)
                    return 1;
                shell_ms = ms_since(start);
            }
        }
        if (i > 0) {
            ours.push_back(ours_ms);
            shell.push_back(shell_ms);
            ratios.push_back(ours_ms / shell_ms);
        }
    }
    bench::print_figure("enumeration_ours_ms", bench::median(ours));
    bench::print_figure("enumeration_shell_ms", bench::median(shell));
    bench::print_figure("enumeration_ratio", bench::median(ratios));
    // How steady the figure is: the same median over each half of the rounds on its own.
    const auto half = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
    bench::print_figure("enumeration_ratio_first_half", bench::median({ratios.begin(), half}));
    bench::print_figure("enumeration_ratio_second_half", bench::median({half, ratios.end()}));
    return 0;
}
