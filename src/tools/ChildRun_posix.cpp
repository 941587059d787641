#include "tools/ChildRun.h"

#include "tools/PosixSpawn.h"
#include "tools/UniqueFd.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <optional>
#include <thread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn rather than QProcess: QProcess starts children with a vfork-style clone that shares
// our memory, and under ThreadSanitizer that turns race detection off for the rest of the program.
namespace lumivo {

namespace {

using Outcome = RunResult::Outcome;

// How often a run that is still waiting looks whether its child has exited.
constexpr int LONGEST_NAP_MS = 50;
constexpr std::chrono::microseconds FIRST_NAP{20};
constexpr std::chrono::microseconds LONGEST_NAP{LONGEST_NAP_MS * 1000};

// Both ends close-on-exec: another thread's child must never inherit them, or our reads would see
// no end of output until that child exits.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
#ifdef Q_OS_DARWIN
    // No pipe2 on macOS; the children we start close everything they are not given anyway.
    if (::pipe(fds) != 0)
        return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
#endif
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

// The pipes become the child's standard output and error; it inherits our environment.
std::optional<pid_t> spawn(const QString& program, const QStringList& arguments, int out_fd, int err_fd) {
    SpawnRequest request;
    request.argv.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        request.argv.push_back(argument.toLocal8Bit());
    request.search_path = true;
    request.standard_output = out_fd;
    request.standard_error = err_fd;
    const SpawnResult started = spawn_child(request);
    if (started.error != 0)
        return std::nullopt;
    return started.pid;
}

// True once the child has exited; it is then reaped. A child that someone else reaped (SIGCHLD
// ignored) counts as exited.
bool reap_if_exited(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return true;
        if (result == 0)
            return false;
        if (errno != EINTR)
            return errno == ECHILD;
    }
}

void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int milliseconds_left(const QDeadlineTimer& deadline, int at_most) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, at_most));
}

// Reads once from a readable pipe: false at its end (or on an error, in `failed`).
bool read_some(int fd, QByteArray& sink, bool& failed) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink.append(buffer, n);
            return true;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        failed = true;
        return false;
    }
}

// After the child has exited, what it wrote is all in the pipe already: take what is there and stop,
// even if a grandchild (adb's server) still holds the pipe open.
void drain(int fd, QByteArray& sink, const QDeadlineTimer& deadline, qsizetype limit) {
    if (fd < 0)
        return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool failed = false;
    qsizetype before = -1;
    while (sink.size() != before && sink.size() <= limit && !deadline.hasExpired()) {
        before = sink.size();
        if (!read_some(fd, sink, failed))
            break;
    }
}

} // namespace

ChildOutput run_child(const QString& program, const QStringList& arguments,
                      std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    if (program.isEmpty())
        return {Outcome::FailedToStart, {}};
    UniqueFd out_read, out_write, err_read, err_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write))
        return {Outcome::OsError, {}};
    const std::optional<pid_t> pid = spawn(program, arguments, out_write.get(), err_write.get());
    out_write.reset(); // from here on only the child (and whatever it starts) holds the write ends
    err_write.reset();
    if (!pid)
        return {Outcome::FailedToStart, {}};

    QByteArray output;
    QByteArray discarded;
    QByteArray* sinks[2] = {&output, &discarded};
    int fds[2] = {out_read.get(), err_read.get()};
    bool reaped = false;
    bool failed = false;
    while ((fds[0] >= 0 || fds[1] >= 0) && !failed) {
        if (deadline.hasExpired()) {
            kill_and_reap(*pid);
            return {Outcome::TimedOut, {}};
        }
        if (reap_if_exited(*pid)) {
            reaped = true;
            drain(fds[0], output, deadline, RUN_OUTPUT_LIMIT_BYTES);
            drain(fds[1], discarded, deadline, 0);
            break;
        }
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}}; // poll skips a negative fd
        const int ready = ::poll(polled, 2, milliseconds_left(deadline, LONGEST_NAP_MS));
        if (ready < 0 && errno != EINTR)
            failed = true;
        for (int i = 0; i < 2 && ready > 0; ++i)
            if (polled[i].revents != 0 && !read_some(fds[i], *sinks[i], failed))
                fds[i] = -1;
        discarded.clear(); // standard error is read so that the child never blocks on it, then dropped
        if (output.size() > RUN_OUTPUT_LIMIT_BYTES) {
            kill_and_reap(*pid);
            return {Outcome::OutputTooLarge, {}};
        }
    }
    if (output.size() > RUN_OUTPUT_LIMIT_BYTES)
        return {Outcome::OutputTooLarge, {}}; // a grandchild went on writing after the child had exited
    if (failed) {
        if (!reaped)
            kill_and_reap(*pid);
        return {Outcome::OsError, {}};
    }

    // The output has ended; the child normally exits a moment later: the kernel closes a dying
    // process's descriptors (our end of file) just before it becomes a zombie that waitpid can reap.
    // Look again within microseconds, then less often: a first nap of a whole millisecond would
    // add about a millisecond to every adb run.
    for (auto nap = FIRST_NAP; !reaped; nap = std::min(nap * 2, LONGEST_NAP)) {
        if (reap_if_exited(*pid))
            break;
        if (deadline.hasExpired()) {
            kill_and_reap(*pid);
            return {Outcome::TimedOut, {}};
        }
        std::this_thread::sleep_for(
            std::min(nap, std::chrono::microseconds(deadline.remainingTimeNSecs() / 1000)));
    }
    return {Outcome::Ok, output};
}

} // namespace lumivo
