// How long a dropped folder holds the event loop up while its files are gathered: a folder of FILES
// files (100 to a subfolder, as photos from a phone come) sent by FileSend to a port where no adb server
// listens, so that the send ends right after the walk, with "no server". A zero timer ticks on the
// same loop: the longest gap between two of its ticks (or between start() and the first, or the last
// and the end) is the longest time one turn of the loop was held; the thread's CPU time between two
// ticks is the part of it that was our work, not the machine's other processes taking the core. Five
// rounds; the disk's cache is warm after the first, so the figures are a floor: a network disk
// stretches each entry. Set LUMIVO_BENCH_VERBOSE to list every turn above 2 ms.
//
//   walk_longest_turn_ms         the longest turn of all rounds
//   walk_longest_turn_median_ms  the median of each round's longest turn
//   walk_longest_turn_cpu_ms     the most CPU time of one turn, of all rounds
//   walk_total_ms                median time from start() to the end
//   walk_turns                   median number of ticks in a round
//
// Usage: lumivo_bench_walk [FILES]   (10000 by default)
#include "Figures.h"
#include "core/files/FileSend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

constexpr int ROUNDS = 5;

struct Round {
    double longest_ms = 0;
    double longest_cpu_ms = 0;
    double total_ms = 0;
    int ticks = 0;
    bool ok = false;
};

bool make_folder(const QString& root, int files) {
    for (int i = 0; i < files; ++i) {
        const QString folder = root + u"/part%1"_s.arg(i / 100, 3, 10, QLatin1Char('0'));
        if (i % 100 == 0 && !QDir().mkpath(folder))
            return false;
        QFile file(folder + u"/IMG_%1.jpg"_s.arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write("jpeg") != 4)
            return false;
    }
    return true;
}

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A port on which nothing listens: taken, then given back.
quint16 free_port() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    return server.serverPort();
}

Round run(quint16 port, const QString& folder) {
    Round round;
    FileSend send(port, u"BENCH"_s, {folder}, FileSend::Timing{});
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    double last_cpu = thread_cpu_ms();
    auto mark = [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = thread_cpu_ms();
        if (qEnvironmentVariableIsSet("LUMIVO_BENCH_VERBOSE") && now - last > 2000000)
            std::fprintf(stderr, "tick %d: %.2f ms, %.2f ms of CPU\n", round.ticks,
                         static_cast<double>(now - last) / 1e6, cpu - last_cpu);
        round.longest_ms = std::max(round.longest_ms, static_cast<double>(now - last) / 1e6);
        round.longest_cpu_ms = std::max(round.longest_cpu_ms, cpu - last_cpu);
        last = now;
        last_cpu = cpu;
    };
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        mark();
        ++round.ticks;
    });
    QObject::connect(&send, &FileSend::finished, &loop, [&](const FileSendResult& result) {
        mark();
        round.total_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        round.ok = result.problem == FileSendResult::Problem::no_server;
        if (!round.ok)
            std::fprintf(stderr, "the walk ended otherwise: %s\n", qPrintable(result.explanation));
        loop.quit();
    });
    ticker.start();
    clock.start();
    send.start();
    mark();
    loop.exec();
    return round;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"Camera"_s);
    if (!dir.isValid() || files <= 0 || !make_folder(folder, files)) {
        std::fprintf(stderr, "cannot make a folder of %d files\n", files);
        return 1;
    }
    const quint16 port = free_port();
    std::vector<double> longest;
    std::vector<double> longest_cpu;
    std::vector<double> total;
    std::vector<double> ticks;
    for (int i = 0; i < ROUNDS; ++i) {
        const Round round = run(port, folder);
        if (!round.ok)
            return 1;
        longest.push_back(round.longest_ms);
        longest_cpu.push_back(round.longest_cpu_ms);
        total.push_back(round.total_ms);
        ticks.push_back(round.ticks);
    }
    bench::print_figure("walk_longest_turn_ms", *std::max_element(longest.begin(), longest.end()));
    bench::print_figure("walk_longest_turn_median_ms", bench::median(longest));
    bench::print_figure("walk_longest_turn_cpu_ms",
                        *std::max_element(longest_cpu.begin(), longest_cpu.end()));
    bench::print_figure("walk_total_ms", bench::median(total));
    bench::print_figure("walk_turns", bench::median(ticks));
    return 0;
}
