#pragma once

#include <QString>

namespace lumivo {

// The program's own version, set by the build from the project version. It is shown in the main window
// and compared with what the update endpoint names as the latest.
inline const QString VERSION = QStringLiteral(LUMIVO_VERSION);

} // namespace lumivo
