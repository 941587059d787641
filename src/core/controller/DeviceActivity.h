#pragma once

#include <QString>

#include <optional>

namespace lumivo {

// Where a device's mirror is. A click that is taken goes idle → starting → running, or to asking while
// the user decides whether scrcpy may restart the adb server; ending once the mirror has been asked to
// stop; idle again when it has ended.
enum class MirrorState { idle, asking, starting, running, ending };

// The install under way on a device: what it sends, its share sent, and how many wait behind it.
struct InstallActivity {
    QString what; // the file's name, or "N files"
    int percent = 0;
    int waiting = 0;

    bool operator==(const InstallActivity&) const = default;
};

// What one device is doing.
struct DeviceActivity {
    MirrorState mirror = MirrorState::idle;
    std::optional<InstallActivity> install;
    // Files on their way to the device's Download folder: `what` names them, as an install's does.
    std::optional<InstallActivity> sending;

    bool is_idle() const { return mirror == MirrorState::idle && !install && !sending; }
    bool operator==(const DeviceActivity&) const = default;
};

} // namespace lumivo
