// Start-up and memory of the real program against a bare Qt window of the same title and size, all
// on the X server named by DISPLAY (Xvfb, no window manager).
//
// Start-up: from just before posix_spawn to the window's first frame at the X server (see
// FirstFrameWatch), the median over RUNS runs of each, the programs taking turns so that a
// slower stretch of the machine hits all alike. One unmeasured run of each comes first, so that
// all start with the same warm file caches.
// Memory: VmRSS after IDLE_MS of idling past the first frame, the median of three runs each.
//
// A third program, the bare window with one line of text, shows how much of the difference is the
// first use of text (fonts found and loaded, glyphs shaped) rather than anything the program does.
//
// Usage: lumivo_bench_startup RUNS IDLE_MS REAL_PROGRAM BARE_PROGRAM TEXT_PROGRAM
#include "BenchProcess.h"
#include "Figures.h"
#include "FirstFrameWatch.h"

#include <chrono>
#include <map>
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

struct Program {
    std::string name;
    std::string path;
};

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
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s RUNS IDLE_MS REAL_PROGRAM BARE_PROGRAM TEXT_PROGRAM\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]), idle_ms = std::atoi(argv[2]);
    const std::vector<Program> programs{{"real", argv[3]}, {"bare", argv[4]}, {"text", argv[5]}};
    // All of them must draw through the X server, whatever the caller's shell had set.
    ::unsetenv("QT_QPA_PLATFORM");
    FirstFrameWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "no X server with the DAMAGE extension at DISPLAY\n");
        return 1;
    }

    for (const Program& program : programs)
        run_once(watch, program.path, 0);
    std::map<std::string, std::vector<double>> frame_ms, cpu_ms, rss_mib;
    for (int i = 0; i < runs; ++i) {
        for (const Program& program : programs) {
            const Run run = run_once(watch, program.path, 0);
            if (run.first_frame_ms < 0) {
                std::fprintf(stderr, "%s showed no frame within %lld s\n", program.path.c_str(),
                             static_cast<long long>(FRAME_TIMEOUT.count()));
                return 1;
            }
            frame_ms[program.name].push_back(run.first_frame_ms);
            cpu_ms[program.name].push_back(run.cpu_ms);
        }
    }
    for (int i = 0; i < 3; ++i)
        for (const Program& program : programs)
            rss_mib[program.name].push_back(run_once(watch, program.path, idle_ms).rss_kib / 1024.0);

    for (const Program& program : programs) {
        bench::print_figure(("startup_" + program.name + "_ms").c_str(), bench::median(frame_ms[program.name]));
        // Less disturbed by other load on the machine than the wall clock: the CPU time used until then.
        bench::print_figure(("startup_" + program.name + "_cpu_ms").c_str(), bench::median(cpu_ms[program.name]));
        bench::print_figure(("rss_" + program.name + "_mib").c_str(), bench::median(rss_mib[program.name]));
    }
    return 0;
}
