/*
 * Bridges the time between an accepted click and a started process. One mutex guards both the
 * process and the request flag, so attach() and terminate() cannot miss each other in either
 * order. The process itself is called only after the lock is released.
 */
#include "core/mirror/MirrorReservation.h"

namespace lumivo {

void MirrorReservation::attach(std::shared_ptr<ChildHandle> process) {
    bool terminate_now = false;
    {
        std::lock_guard lock(mutex_);
        process_ = process;
        terminate_now = termination_requested_;
    }
    if (terminate_now && process)
        process->terminate();
}

bool MirrorReservation::has_exited() const {
    std::shared_ptr<ChildHandle> process;
    {
        std::lock_guard lock(mutex_);
        process = process_;
    }
    // Without a process this is false, which makes ActiveMirrors::reserve() refuse the serial.
    return process && process->has_exited();
}

void MirrorReservation::terminate() {
    std::shared_ptr<ChildHandle> process;
    {
        std::lock_guard lock(mutex_);
        termination_requested_ = true;
        process = process_;
    }
    if (process)
        process->terminate();
}

bool MirrorReservation::termination_requested() const {
    std::lock_guard lock(mutex_);
    return termination_requested_;
}

} // namespace lumivo
