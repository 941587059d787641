#pragma once

namespace lumivo {

// What the UI thread may ask of a running child process while its worker blocks on its output.
// Both calls are safe from any thread and never block.
class ChildHandle {
public:
    virtual ~ChildHandle() = default;
    virtual bool has_exited() const = 0;
    // Asks the process to end; does nothing once it has exited or been reaped.
    virtual void terminate() = 0;
};

} // namespace lumivo
