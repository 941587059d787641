/*
 * Starts child processes through one helper that differs only in where standard output goes, then
 * waits for them or reads their CPU time and memory from /proc. A pid returned here is the
 * caller's to wait for or stop once, which reaps the child; the /proc readings belong before that.
 */
#include "BenchProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

// Standard output to `output_fd`, or to /dev/null when it is -1; standard error to /dev/null.
pid_t spawn(const std::vector<std::string>& argv, int output_fd) {
    // The pointers borrow from argv, which must hold at least the program. PATH is not searched,
    // so that first entry has to be a path.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args.front(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

} // namespace

pid_t spawn_quiet(const std::vector<std::string>& argv) {
    return spawn(argv, -1);
}

pid_t spawn_reading_output(const std::vector<std::string>& argv, int* output) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // The child's standard output is a dup2 copy without close-on-exec; the original ends close at
    // its exec. With our write end closed as well, the reader can see end of file once the child
    // exits.
    const pid_t pid = spawn(argv, fds[1]);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return -1;
    }
    *output = fds[0];
    return pid;
}

bool wait_for_line(int fd, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // A time-out and an interrupted poll both go back to the top, where the time left is
        // worked out again from the fixed deadline.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        // The bytes are thrown away, including those after the newline. End of file before a
        // newline counts as no line.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        if (std::memchr(buffer, '\n', static_cast<size_t>(n)))
            return true;
    }
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal, such as stop()'s SIGTERM, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    wait_for_exit(pid);
}

double cpu_ms(pid_t pid) {
    double ns = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double on_cpu_ns = 0;
        // The first field is nanoseconds on the CPU. A thread that ended since the listing fails
        // to read and adds nothing.
        if (schedstat >> on_cpu_ns)
            ns += on_cpu_ns;
    }
    return ns / 1e6;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        // Skips the rest of the line, so that the next key is a line's first word.
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

} // namespace bench
