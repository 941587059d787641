#include "core/tools/LogCategories.h"

namespace lumivo {

// Without a level, Qt would enable a category's debug messages by default.
Q_LOGGING_CATEGORY(devices_log, "lumivo.devices", QtInfoMsg)
Q_LOGGING_CATEGORY(mirror_log, "lumivo.mirror", QtInfoMsg)
Q_LOGGING_CATEGORY(update_log, "lumivo.update", QtInfoMsg)
Q_LOGGING_CATEGORY(install_log, "lumivo.install", QtInfoMsg)

} // namespace lumivo
