#include "tools/ChildRun.h"

#include "tools/ChildStartLock.h"
#include "tools/CreationFlags.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <algorithm>
#include <climits>

namespace lumivo {

namespace {

// How long one wait for the child lasts before its output is measured again.
constexpr int SLICE_MS = 20;

int milliseconds_left(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

// kill() reaches the direct child only, as TerminateProcess does.
void kill_and_reap(QProcess& process) {
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

ChildOutput run_child(const QString& program, const QStringList& arguments,
                      std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // No console window for adb. QProcess makes the child's ends of its pipes inheritable and starts
    // the child inheriting every inheritable handle of ours, hence the start lock.
    const auto flags = static_cast<decltype(QProcess::CreateProcessArguments::flags)>(_creation_flags());
    process.setCreateProcessArgumentsModifier(
        [flags](QProcess::CreateProcessArguments* args) { args->flags |= flags; });

    {
        // QProcess creates the process and closes the child's pipe ends within start().
        std::lock_guard start_lock(child_start_lock());
        process.start(QIODevice::ReadOnly);
    }
    if (!process.waitForStarted(milliseconds_left(deadline))) {
        if (process.state() == QProcess::NotRunning)
            return {RunResult::Outcome::FailedToStart, {}};
        kill_and_reap(process);
        return {RunResult::Outcome::TimedOut, {}};
    }
    // Once the child has exited, QProcess takes what is left in the pipes and closes them, so a
    // grandchild holding them (adb starting its server) does not keep us waiting. waitForFinished()
    // also returns false when the child had already finished, hence the state test. The wait comes
    // in short slices, so that the output is taken and measured as it grows.
    QByteArray output;
    for (;;) {
        const bool finished = process.waitForFinished(std::min(milliseconds_left(deadline), SLICE_MS)) ||
                              process.state() == QProcess::NotRunning;
        output += process.readAllStandardOutput();
        process.readAllStandardError();
        if (output.size() > RUN_OUTPUT_LIMIT_BYTES) {
            kill_and_reap(process);
            return {RunResult::Outcome::OutputTooLarge, {}};
        }
        if (finished)
            break;
        if (process.error() != QProcess::Timedout || deadline.hasExpired()) {
            const bool timed_out = process.error() == QProcess::Timedout || deadline.hasExpired();
            kill_and_reap(process);
            return {timed_out ? RunResult::Outcome::TimedOut : RunResult::Outcome::OsError, {}};
        }
    }
    if (process.error() == QProcess::ReadError)
        return {RunResult::Outcome::OsError, {}};
    return {RunResult::Outcome::Ok, output};
}

} // namespace lumivo
