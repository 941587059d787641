/*
 * Signals caught by a handler travel through a pipe to the Qt event loop: on_signal() writes one
 * byte, the notifier wakes read_signals(), and that emits requested() for each byte. The pipe and
 * the replaced handlers are file-wide, so one instance may exist at a time. Without a pipe nothing
 * is installed.
 */
#include "core/controller/ShutdownSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace lumivo {

#ifdef Q_OS_UNIX

namespace {

constexpr int CAUGHT[] = {SIGTERM, SIGINT, SIGHUP};
int pipe_ends[2] = {-1, -1};
struct sigaction previous[std::size(CAUGHT)];

extern "C" void on_signal(int signal_number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    // A full pipe drops the byte rather than blocking the handler.
    [[maybe_unused]] const ssize_t n = ::write(pipe_ends[1], &byte, 1);
    errno = saved;
}

} // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    Q_ASSERT(pipe_ends[0] < 0);
    if (::pipe(pipe_ends) != 0)
        return;
    // Non-blocking mode also ends the loop in read_signals() once the pipe is empty.
    for (const int fd : pipe_ends) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    notifier_ = new QSocketNotifier(pipe_ends[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::read_signals);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(CAUGHT); ++i)
        ::sigaction(CAUGHT[i], &action, &previous[i]);
}

ShutdownSignals::~ShutdownSignals() {
    if (pipe_ends[0] < 0)
        return;
    // Handlers go back before the pipe closes, so on_signal() cannot write to a closed descriptor.
    for (std::size_t i = 0; i < std::size(CAUGHT); ++i)
        ::sigaction(CAUGHT[i], &previous[i], nullptr);
    delete notifier_;
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    pipe_ends[0] = pipe_ends[1] = -1;
}

void ShutdownSignals::read_signals() {
    unsigned char bytes[16];
    ssize_t n;
    // An interrupted read gives -1: the inner loop emits nothing and the read is repeated.
    while ((n = ::read(pipe_ends[0], bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT requested(bytes[i]);
    }
}

#else

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {}
ShutdownSignals::~ShutdownSignals() = default;
void ShutdownSignals::read_signals() {}

#endif

} // namespace lumivo
