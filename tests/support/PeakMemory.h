#pragma once

#include <QtGlobal>

namespace lumivo::test {

// The process's peak resident size since the last reset, as Linux keeps it (VmHWM). It tells how much
// memory a piece of work held at its worst, whatever the time it took.
class PeakMemory {
public:
    // Starts a new peak at the present size; false when the system does not allow it (only Linux does).
    bool reset();
    // How far the peak rose above the size at the reset, in bytes.
    qint64 growth() const;

private:
    qint64 base_ = 0;
};

} // namespace lumivo::test
