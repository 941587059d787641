// Start-up and memory of the real program against its static twin (the same first window from plain
// Qt widgets, with nothing behind it) and against a bare Qt window of the same title and size, all on
// the X server named by DISPLAY (Xvfb, no window manager).
//
// Start-up: from just before posix_spawn to the window's first frame at the X server (see
// FirstFrameWatch), the median over RUNS runs of each, the programs taking turns so that a
// slower stretch of the machine hits all alike. One unmeasured run of each comes first, so that
// all start with the same warm file caches.
// Memory: VmRSS after IDLE_MS of idling past the first frame, the median of three runs each. The
// real program is measured once its update check has also ended: here the endpoint cannot be
// reached, and the check's one line on standard output says that it is over (waited for up to the
// check's own 30 s deadline).
//
// The bare window with one line of text shows how much of the difference from the bare window is
// the first use of text (fonts found and loaded, glyphs shaped) rather than anything a program does.
//
// Usage: lumivo_bench_startup RUNS IDLE_MS REAL_PROGRAM TWIN_PROGRAM BARE_PROGRAM TEXT_PROGRAM
#include "BenchProcess.h"
#include "Figures.h"
#include "FirstFrameWatch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

const std::string TITLE = "Lumivo & APK Installer";
constexpr unsigned BG_DARK_RGB = 0x0D0F12;
constexpr int CORNER_INSET = 4;
constexpr std::chrono::seconds FRAME_TIMEOUT{30};
constexpr int UPDATE_CHECK_DEADLINE_MS = 30000;

using Clock = FirstFrameWatch::Clock;

struct Program {
    std::string name;
    std::string path;
    bool checks_for_update = false;
};

struct Run {
    double first_frame_ms = -1;
    double cpu_ms = -1;
    long rss_kib = -1;
};

Run run_once(FirstFrameWatch& watch, const Program& program, int idle_ms) {
    Run run;
    watch.drain_events();
    int output = -1;
    const bool wait_for_check = idle_ms > 0 && program.checks_for_update;
    const Clock::time_point start = Clock::now();
    const pid_t pid = wait_for_check ? bench::spawn_reading_output({program.path}, &output)
                                     : bench::spawn_quiet({program.path});
    if (pid < 0)
        return run;
    if (const auto frame = watch.wait_for_first_frame(TITLE, BG_DARK_RGB, CORNER_INSET, FRAME_TIMEOUT)) {
        run.cpu_ms = bench::cpu_ms(pid);
        run.first_frame_ms = std::chrono::duration<double, std::milli>(*frame - start).count();
    }
    if (idle_ms > 0 && run.first_frame_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(idle_ms));
        if (wait_for_check && !bench::wait_for_line(output, UPDATE_CHECK_DEADLINE_MS))
            std::fprintf(stderr, "%s: no end of the update check seen\n", program.path.c_str());
        run.rss_kib = bench::resident_kib(pid);
    }
    if (output >= 0)
        ::close(output);
    bench::stop(pid);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s RUNS IDLE_MS REAL_PROGRAM TWIN_PROGRAM BARE_PROGRAM TEXT_PROGRAM\n",
                     argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]), idle_ms = std::atoi(argv[2]);
    const std::vector<Program> programs{
        {"real", argv[3], true}, {"twin", argv[4]}, {"bare", argv[5]}, {"text", argv[6]}};
    // All of them must draw through the X server, whatever the caller's shell had set.
    ::unsetenv("QT_QPA_PLATFORM");
    FirstFrameWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "no X server with the DAMAGE extension at DISPLAY\n");
        return 1;
    }

    for (const Program& program : programs)
        run_once(watch, program, 0);
    std::map<std::string, std::vector<double>> frame_ms, cpu_ms, rss_mib;
    // The real program against its twin round by round: load on the machine comes and goes within
    // seconds, and a ratio of two runs made close together sees little of it. The order turns from
    // round to round, so that no program always follows the same one.
    std::vector<double> frame_ratios, cpu_ratios;
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < programs.size(); ++k) {
            const Program& program = programs[(k + static_cast<size_t>(i)) % programs.size()];
            const Run run = run_once(watch, program, 0);
            if (run.first_frame_ms < 0) {
                std::fprintf(stderr, "%s showed no frame within %lld s\n", program.path.c_str(),
                             static_cast<long long>(FRAME_TIMEOUT.count()));
                return 1;
            }
            frame_ms[program.name].push_back(run.first_frame_ms);
            cpu_ms[program.name].push_back(run.cpu_ms);
        }
        frame_ratios.push_back(frame_ms["real"].back() / frame_ms["twin"].back());
        cpu_ratios.push_back(cpu_ms["real"].back() / cpu_ms["twin"].back());
    }
    for (int i = 0; i < 3; ++i)
        for (const Program& program : programs)
            rss_mib[program.name].push_back(run_once(watch, program, idle_ms).rss_kib / 1024.0);

    for (const Program& program : programs) {
        bench::print_figure(("startup_" + program.name + "_ms").c_str(),
                            bench::median(frame_ms[program.name]));
        // Less disturbed by other load on the machine than the wall clock: the CPU time used until then.
        bench::print_figure(("startup_" + program.name + "_cpu_ms").c_str(),
                            bench::median(cpu_ms[program.name]));
        bench::print_figure(("rss_" + program.name + "_mib").c_str(), bench::median(rss_mib[program.name]));
    }
    bench::print_figure("startup_twin_ratio", bench::median(frame_ratios));
    bench::print_figure("startup_twin_cpu_ratio", bench::median(cpu_ratios));
    return 0;
}
