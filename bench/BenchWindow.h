#pragma once

#include "core/controller/LumivoController.h"
#include "gui/app/MainWindow.h"

namespace bench {

// The program's window and its controller, without the update check (a benchmark never reaches for the
// network). The controller goes with the window, after the window's own shutdown has run.
inline lumivo::MainWindow*
make_window(std::chrono::milliseconds poll_interval = std::chrono::milliseconds(lumivo::POLL_INTERVAL_MS)) {
    auto* controller = new lumivo::LumivoController(
        lumivo::ControllerSetup{.poll_interval = poll_interval, .update_check = {}});
    auto* window = new lumivo::MainWindow(controller);
    controller->setParent(window);
    return window;
}

} // namespace bench
