#pragma once

#include <QObject>

#include <functional>
#include <vector>

namespace lumivo {

// Runs `steps` on the thread of `context`, one per turn of its event loop from the next turn on, and
// drops the rest if `context` is destroyed first. For work that may be done ahead of need while
// nothing else happens, in pieces small enough never to hold the loop up for long.
void run_in_idle_steps(QObject* context, std::vector<std::function<void()>> steps);

} // namespace lumivo
