#pragma once

#include <QLoggingCategory>

namespace lumivo {

// Diagnostics for maintainers, all at debug level and off by default. Switched on through Qt's
// logging rules, e.g. QT_LOGGING_RULES="lumivo.*.debug=true"; Qt writes them to standard error.
Q_DECLARE_LOGGING_CATEGORY(
    devices_log) // "lumivo.devices": the adb server lost, device commands and adb runs that failed
Q_DECLARE_LOGGING_CATEGORY(mirror_log)  // "lumivo.mirror": mirror starts, their arguments and result
Q_DECLARE_LOGGING_CATEGORY(update_log)  // "lumivo.update": update checks that failed
Q_DECLARE_LOGGING_CATEGORY(install_log) // "lumivo.install": which parts of a bundle go to a device, and why

} // namespace lumivo
