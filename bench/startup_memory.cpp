// Start-up and memory of the real program against a bare Qt window of the same title and size, both
// on the X server named by DISPLAY (Xvfb, no window manager).
//
// Start-up: from just before posix_spawn to the window's first frame at the X server (see
// FirstFrameWatch), the median over RUNS runs of each, the two programs taking turns so that a
// slower stretch of the machine hits both alike. One unmeasured run of each comes first, so that
// both start with the same warm file caches.
// Memory: VmRSS after IDLE_MS of idling past the first frame, the median of three runs each.
//
// Usage: lumivo_bench_startup REAL_PROGRAM BARE_PROGRAM RUNS IDLE_MS
#include "BenchProcess.h"
#include "Figures.h"
#include "FirstFrameWatch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const std::string TITLE = "Lumivo & APK Installer";
constexpr unsigned BG_DARK_RGB = 0x0D0F12;
constexpr int CORNER_INSET = 4;
constexpr std::chrono::seconds FRAME_TIMEOUT{30};

using Clock = FirstFrameWatch::Clock;

struct Run {
    double first_frame_ms = -1;
    double cpu_ms = -1;
    long rss_kib = -1;
};

Run run_once(FirstFrameWatch& watch, const std::string& program, int idle_ms) {
    Run run;
    watch.drain_events();
    const Clock::time_point start = Clock::now();
    const pid_t pid = bench::spawn_quiet({program});
    if (pid < 0)
        return run;
    if (const auto frame = watch.wait_for_first_frame(TITLE, BG_DARK_RGB, CORNER_INSET, FRAME_TIMEOUT)) {
        run.cpu_ms = bench::cpu_ms(pid);
        run.first_frame_ms = std::chrono::duration<double, std::milli>(*frame - start).count();
    }
    if (idle_ms > 0 && run.first_frame_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
        run.rss_kib = bench::resident_kib(pid);
    }
    bench::stop(pid);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s REAL_PROGRAM BARE_PROGRAM RUNS IDLE_MS\n", argv[0]);
        return 2;
    }
    const std::string real = argv[1], bare = argv[2];
    const int runs = std::atoi(argv[3]), idle_ms = std::atoi(argv[4]);
    // Both must draw through the X server, whatever the caller's shell had set.
    ::unsetenv("QT_QPA_PLATFORM");
    FirstFrameWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "no X server with the DAMAGE extension at DISPLAY\n");
        return 1;
    }

    run_once(watch, real, 0);
    run_once(watch, bare, 0);
    std::vector<double> real_ms, bare_ms, real_cpu, bare_cpu;
    for (int i = 0; i < runs; ++i) {
        for (const std::string* program : {&real, &bare}) {
            const Run run = run_once(watch, *program, 0);
            if (run.first_frame_ms < 0) {
                std::fprintf(stderr, "%s showed no frame within %lld s\n", program->c_str(),
                             static_cast<long long>(FRAME_TIMEOUT.count()));
                return 1;
            }
            (program == &real ? real_ms : bare_ms).push_back(run.first_frame_ms);
            (program == &real ? real_cpu : bare_cpu).push_back(run.cpu_ms);
        }
    }
    const double real_median = bench::median(real_ms), bare_median = bench::median(bare_ms);
    bench::print_figure("startup_real_ms", real_median);
    bench::print_figure("startup_bare_ms", bare_median);
    bench::print_figure("startup_ratio", real_median / bare_median);
    // Less disturbed by other load on the machine than the wall clock: the CPU time used up to then.
    bench::print_figure("startup_real_cpu_ms", bench::median(real_cpu));
    bench::print_figure("startup_bare_cpu_ms", bench::median(bare_cpu));

    std::vector<double> real_mib, bare_mib;
    for (int i = 0; i < 3; ++i) {
        real_mib.push_back(run_once(watch, real, idle_ms).rss_kib / 1024.0);
        bare_mib.push_back(run_once(watch, bare, idle_ms).rss_kib / 1024.0);
    }
    const double real_rss = bench::median(real_mib), bare_rss = bench::median(bare_mib);
    bench::print_figure("rss_real_mib", real_rss);
    bench::print_figure("rss_bare_mib", bare_rss);
    bench::print_figure("rss_extra_mib", real_rss - bare_rss);
    return 0;
}
