#include "tools/ProcessRunner.h"

#include "tools/CreationFlags.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringDecoder>

#include <algorithm>
#include <climits>

namespace lumivo {

namespace {

int milliseconds_left(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

// Kills a child whose run has failed and reaps it. kill() reaches the direct child only; anything it
// started itself is left alone, which is no worse than what adb would do when its own parent dies.
void kill_and_reap(QProcess& process) {
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

std::optional<QString> decode_system_text(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    // The decoder's result is evaluated lazily: hasError() is only meaningful once it is a QString.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

RunResult run_to_completion(const QString& program, const QStringList& arguments,
                            std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);

    // On Unix, QProcess creates its pipes (and the pipe that reports a failed exec) close-on-exec and
    // dup2()s only the child's ends onto 0, 1 and 2, so no descriptor of ours reaches the child; Qt's
    // own files and sockets are opened close-on-exec as well. That matters: an adb server started by
    // the child would otherwise keep them open for hours.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
#ifdef Q_OS_WIN
    const auto flags = static_cast<decltype(QProcess::CreateProcessArguments::flags)>(_creation_flags());
    process.setCreateProcessArgumentsModifier(
        [flags](QProcess::CreateProcessArguments* args) { args->flags |= flags; });
#endif

    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(milliseconds_left(deadline))) {
        if (process.state() == QProcess::NotRunning)
            return {RunResult::Outcome::FailedToStart, {}};
        kill_and_reap(process);
        return {RunResult::Outcome::TimedOut, {}};
    }

    // Qt reads both pipes while it waits, so a child that fills one of them cannot block. Once the
    // child has exited, Qt takes what is left in the pipes and closes them: a grandchild that still
    // holds the write end (adb starting its server) does not keep us waiting.
    // waitForFinished() also returns false when the child had already finished, hence the state test.
    const bool finished =
        process.waitForFinished(milliseconds_left(deadline)) || process.state() == QProcess::NotRunning;
    if (!finished) {
        const bool timed_out = process.error() == QProcess::Timedout || deadline.hasExpired();
        kill_and_reap(process);
        return {timed_out ? RunResult::Outcome::TimedOut : RunResult::Outcome::OsError, {}};
    }
    if (process.error() == QProcess::ReadError)
        return {RunResult::Outcome::OsError, {}};

    const QByteArray output = process.readAllStandardOutput();
    process.readAllStandardError(); // captured so that it never reaches our own stderr; not used
    std::optional<QString> text = decode_system_text(output);
    if (!text)
        return {RunResult::Outcome::DecodeError, {}};
    return {RunResult::Outcome::Ok, std::move(*text)};
}

} // namespace lumivo
