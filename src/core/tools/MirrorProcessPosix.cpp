#include "core/tools/MirrorProcess.h"

#include "core/tools/PosixSpawn.h"
#include "core/tools/UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace lumivo {

struct MirrorProcess::Native {
    pid_t pid = -1;
    UniqueFd output; // the master side of the child's terminal
    mutable std::mutex mutex;
    mutable bool exited = false; // guarded by `mutex`; once true, stays true
    bool reaped = false;         // guarded by `mutex`

    // Whether the child has exited, without reaping it: until it is reaped its pid cannot be reused,
    // so a signal sent under the same lock reaches our child or a zombie, never a stranger.
    bool exited_locked() const {
        if (exited || reaped)
            return true;
        siginfo_t info{};
        int rc;
        do {
            rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (rc < 0 && errno == EINTR);
        // ECHILD: something else has reaped it; the pid may already belong to another process.
        exited = (rc == 0 && info.si_pid == pid) || (rc < 0 && errno == ECHILD);
        return exited;
    }
};

namespace {

[[noreturn]] void fail(const QString& what, int error) {
    throw ProcessStartError(QStringLiteral("%1: %2").arg(what, qt_error_string(error)).toStdString());
}

// A new pseudo-terminal: the child writes to `slave`, we read `master`. Both are close-on-exec, so no
// other child started meanwhile (an adb run on another worker) inherits them.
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
}

// The child keeps the program's process group on purpose (no setsid): a hang-up or Ctrl+C from the
// terminal that runs Lumivo, which ends Lumivo before its shutdown can ask the mirrors to end, then
// ends the mirrors too instead of leaving orphaned mirror windows behind.
pid_t spawn(const QStringList& arguments, const Environment& environment, int output) {
    SpawnRequest request;
    for (const QString& argument : arguments)
        request.argv.push_back(QFile::encodeName(argument));
    std::vector<QByteArray> entries;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        entries.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
    request.environment = std::move(entries);
    request.standard_output = output;
    request.standard_error = output;
    const SpawnResult started = spawn_child(request);
    if (started.error != 0)
        fail(QStringLiteral("Cannot start %1").arg(arguments.first()), started.error);
    return started.pid;
}

} // namespace

MirrorProcess::MirrorProcess(std::unique_ptr<Native> native)
    : native_(std::move(native)), lines_(QStringConverter::Utf8) {}

MirrorProcess::~MirrorProcess() {
    native_->output.reset();
    std::lock_guard lock(native_->mutex);
    // A handle given up before its process ended leaves the process alone; an exited one is reaped.
    if (!native_->reaped && native_->exited_locked())
        ::waitpid(native_->pid, nullptr, WNOHANG);
}

std::shared_ptr<MirrorProcess> MirrorProcess::start_native(const QStringList& arguments,
                                                           const Environment& environment,
                                                           std::uint32_t creation_flags) {
    Q_UNUSED(creation_flags); // Windows only
    if (arguments.isEmpty() || arguments.first().isEmpty())
        fail(QStringLiteral("Cannot start a program without a name"), ENOENT);
    UniqueFd master;
    UniqueFd slave;
    open_terminal(master, slave);
    auto native = std::make_unique<Native>();
    native->pid = spawn(arguments, environment, slave.get());
    native->output = std::move(master);
    // `slave` closes here: from now on only the child (and whatever it starts) holds the terminal,
    // so the output ends when they are all gone.
    return std::shared_ptr<MirrorProcess>(new MirrorProcess(std::move(native)));
}

std::int64_t MirrorProcess::read_some(char* buffer, std::int64_t size) {
    for (;;) {
        const ssize_t n = ::read(native_->output.get(), buffer, static_cast<size_t>(size));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return 0; // EIO on Linux: nobody holds the terminal's other side any more
    }
}

void MirrorProcess::wait_for_exit() {
    // Wait without reaping and without the lock, so that has_exited() and terminate() keep answering.
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(P_PID, static_cast<id_t>(native_->pid), &info, WEXITED | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    std::lock_guard lock(native_->mutex);
    if (native_->reaped)
        return;
    if (rc == 0) {
        while (::waitpid(native_->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    native_->reaped = true;
    native_->exited = true;
}

bool MirrorProcess::has_exited() const {
    std::lock_guard lock(native_->mutex);
    return native_->exited_locked();
}

bool MirrorProcess::request_termination() {
    std::lock_guard lock(native_->mutex);
    if (native_->exited_locked())
        return false;
    return ::kill(native_->pid, SIGTERM) == 0;
}

std::int64_t MirrorProcess::pid() const {
    return native_->pid;
}

} // namespace lumivo
