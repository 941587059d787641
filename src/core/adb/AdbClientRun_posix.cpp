#include "core/adb/AdbClientChild.h"

#include "core/tools/LogCategories.h"
#include "core/tools/PosixSpawn.h"
#include "core/tools/UniqueFd.h"

#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumivo {

namespace {

// How often a running client is looked at; its runs take a few hundred milliseconds at most.
constexpr std::chrono::milliseconds REAP_INTERVAL{50};

bool reap_if_exited(pid_t pid) {
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid)
            return true;
        if (result == 0)
            return false;
        if (errno != EINTR)
            return errno == ECHILD; // reaped by someone else: gone all the same
    }
}

// What the exited client left in the pipe: all of it is there by now, and nothing waits for more
// (a server it started may hold the pipe's other end for hours).
QByteArray take_what_is_there(int fd) {
    QByteArray output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, n);
        else if (!(n < 0 && errno == EINTR))
            return output;
    }
}

} // namespace

void AdbClientRun::start(const QString& adb, const QStringList& arguments, std::chrono::milliseconds bound,
                         bool capture) {
    if (child_)
        return;
    auto child = std::make_unique<Child>();
    UniqueFd sink(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    UniqueFd write_end;
    if (capture) {
        int fds[2];
        if (::pipe(fds) == 0) {
            ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
            ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
            ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
            child->output.reset(fds[0]);
            write_end.reset(fds[1]);
        }
    }
    ProcessSetup setup; // in our own environment: the client needs nothing of the tools'
    setup.arguments = QStringList{adb} + arguments;
    SpawnRequest request = spawn_request(setup);
    request.standard_output = write_end.get() >= 0 ? write_end.get() : sink.get();
    request.standard_error = sink.get();
    const SpawnResult spawned = spawn_child(request);
    if (spawned.error != 0) {
        qCDebug(devices_log) << "adb could not start:" << adb << arguments << qt_error_string(spawned.error);
        QTimer::singleShot(0, this, [this] { Q_EMIT finished(false, {}); });
        return;
    }
    child->pid = spawned.pid;
    child->reaper = new QTimer(this);
    child->reaper->setInterval(REAP_INTERVAL);
    connect(child->reaper, &QTimer::timeout, this, [this] {
        if (reap_if_exited(child_->pid))
            end(true, true);
    });
    child->reaper->start();
    child_ = std::move(child);
    bound_->start(bound);
}

void AdbClientRun::end(bool exited, bool report) {
    std::unique_ptr<Child> child = std::move(child_);
    bound_->stop();
    delete child->reaper;
    if (!exited && !reap_if_exited(child->pid)) {
        ::kill(child->pid, SIGKILL);
        reap_if_exited(
            child->pid); // a killed child is normally reaped at once; if not, it stays a zombie until we exit
    }
    const QByteArray output =
        exited && child->output.get() >= 0 ? take_what_is_there(child->output.get()) : QByteArray();
    if (report)
        Q_EMIT finished(exited, output);
}

} // namespace lumivo
