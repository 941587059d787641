#pragma once

#include "core/mirror/MirrorReservation.h"
#include "core/tools/ChildHandle.h"

#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

namespace lumivo {

// The mirrors started and not yet ended, serial to process. Shared by the UI thread and every launch
// worker; a worker holds the table through a shared_ptr, so it may outlive the main window.
// Every access goes through `active_mirrors_lock`, held only for the table operation itself.
struct ActiveMirrors {
    std::mutex active_mirrors_lock;
    QMap<QString, std::shared_ptr<ChildHandle>> active_mirrors;

    // A click, as one step: no value (refused) when the device's mirror runs or is being started;
    // otherwise an entry whose process has exited is dropped and the serial is reserved for the
    // launch worker that the click starts. Hand the reservation to that worker.
    std::shared_ptr<MirrorReservation> reserve(const QString& serial);

    // The launch worker's process has started: it becomes the serial's entry, in place of the
    // worker's reservation (which may be null), and the reservation passes on any termination that
    // shutdown asked of it meanwhile.
    void enter(const QString& serial, const std::shared_ptr<ChildHandle>& process,
               const std::shared_ptr<MirrorReservation>& reservation);

    // The launch worker's clean-up: removes the serial's entry only if it is still the worker's own,
    // its process or its reservation (either may be null).
    void remove_own(const QString& serial, const std::shared_ptr<ChildHandle>& process,
                    const std::shared_ptr<MirrorReservation>& reservation);

    // Shutdown: under the lock, a copy of the table; then, outside it, terminate what still runs.
    // A reservation counts as running: its process is terminated as soon as it has started.
    QMap<QString, std::shared_ptr<ChildHandle>> snapshot();
    void terminate_running();
};

} // namespace lumivo
