#pragma once

// The client process as each system holds it; only AdbClientRun's own files see it.
#include "core/adb/AdbClientRun.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
class QProcess;
#else
#include "core/tools/UniqueFd.h"

#include <sys/types.h>
#endif

namespace lumivo {

struct AdbClientRun::Child {
#ifdef Q_OS_WIN
    QProcess* process = nullptr;
#else
    pid_t pid = -1;
    UniqueFd output; // our end of its standard output, when captured
    QTimer* reaper = nullptr;
#endif
};

} // namespace lumivo
