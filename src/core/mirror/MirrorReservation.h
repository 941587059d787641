#pragma once

#include "core/tools/ChildHandle.h"

#include <memory>
#include <mutex>

namespace lumivo {

// Holds a device's place in the table of mirrors from an accepted click until its launch worker has
// started the process, so that a second card of the same device is refused meanwhile. It counts as
// running. A termination asked of it (shutdown) reaches the process once the worker attaches it, or
// at once when it is attached already: whichever of the two comes second does the terminating.
class MirrorReservation final : public ChildHandle {
public:
    // The started process; terminates it here when a termination was asked for before.
    void attach(std::shared_ptr<ChildHandle> process);

    bool has_exited() const override;
    void terminate() override;
    bool termination_requested() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<ChildHandle> process_;
    bool termination_requested_ = false;
};

} // namespace lumivo
