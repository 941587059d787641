#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace lumivo {

// How a run-to-completion child process ended, from the caller's point of view.
struct RunResult {
    enum class Outcome {
        Ok,             // it ran and its standard output was decoded (the exit status is not looked at)
        FailedToStart,  // the program is missing, not executable, or could not be created
        TimedOut,       // still running or still writing when the time-out passed; it was killed
        OsError,        // reading its output failed
        OutputTooLarge, // it wrote more than RUN_OUTPUT_LIMIT_BYTES to standard output; it was killed
        DecodeError,    // it ran, but its standard output is not text in the system's encoding
    };

    Outcome outcome = Outcome::FailedToStart;
    QString output; // decoded standard output; empty unless `outcome` is Ok

    bool ok() const { return outcome == Outcome::Ok; }
    // The failures that mean "the tool could not be asked": start, time-out, operating system, and
    // an answer too large to be one.
    bool is_run_failure() const {
        return outcome == Outcome::FailedToStart || outcome == Outcome::TimedOut ||
               outcome == Outcome::OsError || outcome == Outcome::OutputTooLarge;
    }
};

// The most standard output a run may write. adb's answers are a few kilobytes; a child that writes
// more is not answering, and collecting it for the whole time-out could take gigabytes.
inline constexpr qsizetype RUN_OUTPUT_LIMIT_BYTES = 4 * 1024 * 1024;

// Runs `program` with `arguments` (no shell) and waits for it, on the calling thread; no event loop
// is needed, so workers call it directly. The child inherits this program's environment and standard
// input unchanged and no other descriptor or handle of ours; its standard output and standard error
// are captured separately and standard error is dropped. `timeout` counts from the start until the output has
// been read to the end; when it passes first, the child is killed and the run fails, and so it does when
// standard output grows past RUN_OUTPUT_LIMIT_BYTES. On Windows the child gets `_creation_flags()`.
RunResult run_to_completion(const QString& program, const QStringList& arguments,
                            std::chrono::milliseconds timeout);

} // namespace lumivo
