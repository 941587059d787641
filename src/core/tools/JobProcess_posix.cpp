#include "core/tools/JobProcess.h"

#include "core/tools/PosixSpawn.h"
#include "core/tools/UniqueFd.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace lumivo {

namespace {

// How often the exit is looked for once the output has ended and the process has not exited yet
// (it closed its output and runs on): rare, and short.
constexpr int EXIT_POLL_MS = 20;
// At most this much output is read per turn of the event loop, so that a flood never holds it up.
constexpr qsizetype READ_PER_TURN_BYTES = 256 * 1024;

} // namespace

// The child stays unreaped until its output has ended, so its pid, and with it its process group's id,
// cannot be reused meanwhile: a signal to the group reaches our child's group or nobody.
struct JobProcess::Native {
    pid_t pid = -1;
    UniqueFd output; // the master side of the child's terminal, non-blocking
    QSocketNotifier* notifier = nullptr;
    QTimer* exit_poll = nullptr;
    bool reaped = false;

    bool exited_unreaped() const {
        siginfo_t info{};
        int rc;
        do {
            rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (rc < 0 && errno == EINTR);
        // ECHILD: something else has reaped it.
        return (rc == 0 && info.si_pid == pid) || (rc < 0 && errno == ECHILD);
    }
    void signal_group(int signal_number) const {
        if (::kill(-pid, signal_number) != 0)
            ::kill(pid, signal_number);
    }
};

namespace {

[[noreturn]] void fail(const QString& what, int error) {
    throw ProcessStartError(QStringLiteral("%1: %2").arg(what, qt_error_string(error)).toStdString());
}

// A new pseudo-terminal: the child writes to `slave`, we read `master`. Both are close-on-exec, so no
// other child started meanwhile inherits them.
void open_terminal(UniqueFd& master, UniqueFd& slave) {
    const QString what = QStringLiteral("Cannot open a terminal for the output");
    master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid() && errno == EINVAL) {
        // Older macOS refuses O_CLOEXEC here; close the gap as fast as we can.
        master.reset(::posix_openpt(O_RDWR | O_NOCTTY));
        if (master.valid())
            ::fcntl(master.get(), F_SETFD, FD_CLOEXEC);
    }
    if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        fail(what, errno);
    char name[256];
    if (::ptsname_r(master.get(), name, sizeof name) != 0)
        fail(what, errno);
    slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid())
        fail(what, errno);
    // Raw: no "\n" to "\r\n" on output, no echo, no signals from control characters.
    termios mode{};
    if (::tcgetattr(slave.get(), &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(slave.get(), TCSANOW, &mode);
    }
    ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
}

// The child leads a process group of its own: a stop then reaches whatever scrcpy started (its adb
// commands), while an adb server that it starts leaves the group as it becomes a daemon, as it must.
pid_t spawn(const ProcessSetup& setup, int output) {
    SpawnRequest request = spawn_request(setup);
    request.standard_output = output;
    request.standard_error = output;
    request.new_process_group = true;
    const SpawnResult started = spawn_child(request);
    if (started.error != 0)
        fail(QStringLiteral("Cannot start %1").arg(setup.arguments.first()), started.error);
    return started.pid;
}

} // namespace

JobProcess::JobProcess(std::unique_ptr<Native> native, QObject* parent)
    : QObject(parent), native_(std::move(native)), lines_(QStringConverter::Utf8) {}

JobProcess::~JobProcess() {
    native_->output.reset();
    // A process that has exited is reaped; one that runs is left alone.
    if (!native_->reaped && native_->exited_unreaped())
        ::waitpid(native_->pid, nullptr, WNOHANG);
}

JobProcess* JobProcess::start_native(const ProcessSetup& setup, QObject* parent) {
    if (setup.arguments.isEmpty() || setup.arguments.first().isEmpty())
        fail(QStringLiteral("Cannot start a program without a name"), ENOENT);
    UniqueFd master;
    UniqueFd slave;
    open_terminal(master, slave);
    auto native = std::make_unique<Native>();
    native->pid = spawn(setup, slave.get());
    native->output = std::move(master);
    // `slave` closes here: from now on only the child (and whatever it starts) holds the terminal,
    // so the output ends when they are all gone.
    return new JobProcess(std::move(native), parent);
}

void JobProcess::watch() {
    native_->notifier = new QSocketNotifier(native_->output.get(), QSocketNotifier::Read, this);
    connect(native_->notifier, &QSocketNotifier::activated, this, &JobProcess::read_available);
    native_->exit_poll = new QTimer(this);
    native_->exit_poll->setInterval(EXIT_POLL_MS);
    connect(native_->exit_poll, &QTimer::timeout, this, &JobProcess::check_exit);
}

void JobProcess::read_available() {
    char buffer[16 * 1024];
    for (qsizetype total = 0; total < READ_PER_TURN_BYTES;) {
        const ssize_t n = ::read(native_->output.get(), buffer, sizeof buffer);
        if (n > 0) {
            total += n;
            deliver(QByteArrayView(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // 0, or EIO on Linux: nobody holds the terminal's other side any more.
        native_->notifier->setEnabled(false);
        native_->notifier->deleteLater();
        native_->notifier = nullptr;
        native_->output.reset();
        output_ended();
        return;
    }
}

void JobProcess::check_exit() {
    if (finished_)
        return;
    if (!native_->reaped) {
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(native_->pid, &status, WNOHANG);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            native_->exit_poll->start();
            return;
        }
        native_->reaped = true;
    }
    native_->exit_poll->stop();
    finished_ = true;
    Q_EMIT finished();
}

bool JobProcess::has_exited() const {
    return native_->reaped || native_->exited_unreaped();
}

bool JobProcess::request_termination() {
    if (native_->reaped)
        return false;
    const bool running = !native_->exited_unreaped();
    // The group also when the child itself has gone: what it started may still hold the output.
    native_->signal_group(SIGTERM);
    return running;
}

void JobProcess::kill() {
    if (!native_->reaped)
        native_->signal_group(SIGKILL);
}

std::int64_t JobProcess::pid() const {
    return native_->pid;
}

} // namespace lumivo
