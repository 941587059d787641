#pragma once

#include "tools/ChildHandle.h"

#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

namespace lumivo {

// The mirrors started and not yet ended, serial to process. Shared by the UI thread and every launch
// worker; a worker holds the table through a shared_ptr, so it may outlive the main window.
// Every access goes through `active_mirrors_lock`.
struct ActiveMirrors {
    std::mutex active_mirrors_lock;
    QMap<QString, std::shared_ptr<ChildHandle>> active_mirrors;

    // Shutdown: under the lock, a copy of the table; then, outside it, terminate what still runs.
    QMap<QString, std::shared_ptr<ChildHandle>> snapshot();
    void terminate_running();
};

} // namespace lumivo
