#pragma once

#include <QString>

#include <functional>

namespace lumivo {

// What happened to one mirror. The interface decides how to show it.
enum class MirrorEvent {
    installing,     // scrcpy began to install an APK
    installed,      // an installation succeeded
    install_failed, // an installation failed
    error,          // scrcpy could not be started, or its output could not be read
    reported_error, // scrcpy reported an error of its own: the mirror failed or is failing
    ended,          // the mirror has ended and its entry is gone
};

struct MirrorReport {
    MirrorEvent event = MirrorEvent::ended;
    QString serial;
    QString device;  // the model text the mirror was started with
    QString message; // for `error` and `reported_error`: what went wrong, in the system's or scrcpy's words

    bool operator==(const MirrorReport&) const = default;
};

// Receives a mirror's reports one at a time, in the order in which they happened.
using MirrorReports = std::function<void(const MirrorReport& report)>;

} // namespace lumivo
