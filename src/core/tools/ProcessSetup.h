#pragma once

#include "core/tools/ToolEnvironment.h"

#include <QStringList>

#include <optional>

namespace lumivo {

// How a child of ours is started, as named options rather than flags handed along (model: Qt
// Creator's ProcessSetupData). What each system makes of it is in the code that starts the child.
struct ProcessSetup {
    // The program (a path), then its arguments: never through a shell, so nothing in them is special.
    QStringList arguments;
    // The child's whole environment; none: the program's own.
    std::optional<Environment> environment;
    // Windows: adb and scrcpy are console programs, and each would open a console window of its own
    // (CREATE_NO_WINDOW). Elsewhere a child never gets a window of the kind.
    bool hide_console_window = true;
};

} // namespace lumivo
