/*
 * Ends the running mirrors from a copy of the table, whose shared pointers keep the process
 * objects alive even if entries are removed meanwhile.
 */
#include "mirror/ActiveMirrors.h"

namespace lumivo {

QMap<QString, std::shared_ptr<ChildHandle>> ActiveMirrors::snapshot() {
    std::lock_guard lock(active_mirrors_lock);
    return active_mirrors;
}

void ActiveMirrors::terminate_running() {
    const auto entries = snapshot();
    for (const auto& process : entries) {
        if (process && !process->has_exited())
            process->terminate();
    }
}

} // namespace lumivo
