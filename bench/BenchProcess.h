#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// Child processes for the benchmarks: started with posix_spawn (argument lists, no shell), standard
// output and error thrown away, so that the measured programs' own lines never mix with the figures.
namespace bench {

// -1 when it could not be started.
pid_t spawn_quiet(const std::vector<std::string>& argv);
// The same with standard output into a pipe whose read end goes to `*output` (close-on-exec).
pid_t spawn_reading_output(const std::vector<std::string>& argv, int* output);
// Waits until a line has arrived on `fd` or `timeout_ms` has passed; true when one did.
bool wait_for_line(int fd, int timeout_ms);
// Waits for the child to end; its exit status, or -1.
int wait_for_exit(pid_t pid);
// SIGTERM, then waits.
void stop(pid_t pid);
// CPU time that the process's living threads have used so far, in ms (from /proc schedstat).
double cpu_ms(pid_t pid);
// The resident set (VmRSS) of a running process in KiB, from /proc; -1 when unknown.
long resident_kib(pid_t pid);

} // namespace bench
