#pragma once

#include "core/tools/ChildHandle.h"
#include "core/tools/LineSplitter.h"
#include "core/tools/ToolEnvironment.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lumivo {

// The child could not be started; what() is the system's description, in UTF-8.
class ProcessStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A long-running child whose output one worker reads line by line while any other thread may ask
// whether it has exited or ask it to end. QProcess cannot serve: it belongs to one thread, and its
// terminate() reads a pid that the owning thread clears when it reaps, so it could signal a reused pid.
//
// Standard output and standard error arrive as one stream; standard input is the program's own.
// On macOS and Linux that stream is a pseudo-terminal, because scrcpy line-buffers its log only when
// it writes to a terminal (through a pipe its "Installing" lines would wait until the mirror ends).
// On Windows it is a pipe: scrcpy turns its buffering off there.
class MirrorProcess final : public ChildHandle {
public:
    // Starts arguments[0] with the rest as its arguments, no shell, `environment` as its whole
    // environment and `creation_flags` as the Windows creation flags (ignored elsewhere).
    // Throws ProcessStartError when the program cannot be started.
    static std::shared_ptr<MirrorProcess> start(const QStringList& arguments, const Environment& environment,
                                                std::uint32_t creation_flags);
    ~MirrorProcess() override;
    MirrorProcess(const MirrorProcess&) = delete;
    MirrorProcess& operator=(const MirrorProcess&) = delete;

    // The reader's side; one thread only. Blocks until a whole line has arrived and returns it without
    // its line end, or returns no value once the output has ended (every holder of the output is gone,
    // which may be later than the exit: a grandchild can keep it open).
    std::optional<QString> read_line();
    // Blocks until the process has exited, then reaps it. Call it once read_line() has returned no value.
    void wait_for_exit();

    // Any thread, never blocks.
    bool has_exited() const override;
    void terminate() override;
    // terminate(), telling whether it sent the request: false once the process has exited or been reaped.
    bool request_termination();
    std::int64_t pid() const;

private:
    struct Native;
    explicit MirrorProcess(std::unique_ptr<Native> native);
    // start() without its diagnostics, one for each platform.
    static std::shared_ptr<MirrorProcess>
    start_native(const QStringList& arguments, const Environment& environment, std::uint32_t creation_flags);
    // Reads what has arrived, blocking until something has; 0 means the output has ended.
    std::int64_t read_some(char* buffer, std::int64_t size);

    std::unique_ptr<Native> native_;
    LineSplitter lines_;
    bool output_ended_ = false;
};

} // namespace lumivo
