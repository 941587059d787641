#pragma once

#include <functional>

namespace lumivo {

// Starts `body` on a new detached worker thread, below the UI thread's priority (child processes it
// starts must go through run_at_normal_priority(): see ThreadPriority.h). Nothing joins it and it never
// keeps the program alive.
// A worker that needs timers creates a QEventLoop first: that gives the thread an event dispatcher,
// and its timers then fire while the loop runs.
void start_worker(std::function<void()> body);

// How many workers have started and not yet ended.
int running_workers();

// Waits until no worker runs, or `timeout_ms` has passed; true when none runs. Tests call it before
// they end, so that no worker is still inside Qt while the test program tears Qt down.
bool wait_for_workers(int timeout_ms);

} // namespace lumivo
