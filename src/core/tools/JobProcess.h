#pragma once

#include "core/tools/LineSplitter.h"
#include "core/tools/ProcessSetup.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace lumivo {

// The child could not be started; what() is the system's description, in UTF-8.
class ProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A long-running child that runs as a job of its own, with everything it starts: on macOS and Linux
// it leads a process group and writes to a pseudo-terminal of its own; on Windows it runs in a job
// object and writes to a pipe. A stop reaches the whole job, and its output arrives line by line on the
// event loop of the thread that started it; nothing here ever blocks that loop.
//
// Standard output and standard error arrive as one stream; standard input is the program's own.
// The terminal is read through a QSocketNotifier: scrcpy line-buffers its log only when it writes to a
// terminal (through a pipe its "Installing" lines would wait until the mirror ends). The Windows pipe
// is overlapped, watched by a QWinEventNotifier.
//
// QProcess cannot serve: it offers neither a terminal nor a job object, and on POSIX its fork of a
// threaded process is what ThreadSanitizer cannot follow.
class JobProcess : public QObject {
    Q_OBJECT
public:
    // Starts the setup's program. Throws ProcessStartError when it cannot be started.
    static std::unique_ptr<JobProcess> start(const ProcessSetup& setup, QObject* parent = nullptr);
    // Neither waits for the process nor ends it: a process still running is left to run.
    ~JobProcess() override;

    // Whether the process has exited (it may not be reaped yet: a grandchild can hold the output).
    bool has_exited() const;
    // Both the output and the process have ended: finished() has been emitted.
    bool is_finished() const { return finished_; }
    // Asks the process and everything it started to end (POSIX: SIGTERM to its process group;
    // Windows: the job is ended). Returns whether a request went out: false once it has exited.
    bool request_termination();
    // Ends the process and everything it started that is still in its group or job, without asking.
    void kill();
    std::int64_t pid() const;

Q_SIGNALS:
    // One line of output, without its line end. Receivers may not delete the process directly.
    void line_read(const QString& line);
    // The output has ended and the process has exited; emitted once, last.
    void finished();

private:
    struct Native;
    JobProcess(std::unique_ptr<Native> native, QObject* parent);
    // start() without its diagnostics, one for each platform.
    static JobProcess* start_native(const ProcessSetup& setup, QObject* parent);
    void watch();          // the platform's notifiers, once the object exists
    void read_available(); // the notifier's call: reads what has arrived, never blocking
    void deliver(QByteArrayView bytes);
    void output_ended();
    void check_exit(); // reaps when the process has exited; finished() then follows

    std::unique_ptr<Native> native_;
    LineSplitter lines_;
    bool output_ended_ = false;
    bool finished_ = false;
};

} // namespace lumivo
