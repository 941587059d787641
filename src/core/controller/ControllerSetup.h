#pragma once

#include "core/update/UpdateCheck.h"
#include "core/wifi/WifiLink.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace lumivo {

// How often the controller looks at the tools and the devices once it has started.
inline constexpr int POLL_INTERVAL_MS = 2000;

// The update check, started once on the UI thread; it answers later, from the event loop, and is
// abandoned when `owner` goes.
using UpdateCheck = std::function<void(QObject* owner, UpdateAnswer answer)>;

// The program's own check: its endpoint, trusting the system's certificate store alone.
inline void check_update_endpoint(QObject* owner, UpdateAnswer answer) {
    run_update_check(owner, std::move(answer));
}

// What a controller is made with. The program takes the defaults; tests hand in a check of their own
// and shorter (or no) polling.
struct ControllerSetup {
    // Zero: the controller polls only when asked (poll(), refresh()).
    std::chrono::milliseconds poll_interval{POLL_INTERVAL_MS};
    // Empty: no check.
    UpdateCheck update_check = check_update_endpoint;
    // Phones over the network: the bounds of a pairing and the pace of the nearby list.
    WifiLink::Timing wifi{};
};

} // namespace lumivo
