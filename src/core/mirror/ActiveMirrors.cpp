#include "core/mirror/ActiveMirrors.h"

namespace lumivo {

std::shared_ptr<MirrorReservation> ActiveMirrors::reserve(const QString& serial) {
    std::lock_guard lock(active_mirrors_lock);
    const auto it = active_mirrors.constFind(serial);
    if (it != active_mirrors.cend()) {
        if (it.value() && !it.value()->has_exited())
            return nullptr;
        // Exited, its worker not yet done: that worker's clean-up will leave the new entry alone.
        active_mirrors.erase(it);
    }
    auto reservation = std::make_shared<MirrorReservation>();
    active_mirrors.insert(serial, reservation);
    return reservation;
}

void ActiveMirrors::enter(const QString& serial, const std::shared_ptr<ChildHandle>& process,
                          const std::shared_ptr<MirrorReservation>& reservation) {
    {
        std::lock_guard lock(active_mirrors_lock);
        active_mirrors.insert(serial, process);
    }
    if (reservation)
        reservation->attach(process);
}

void ActiveMirrors::remove_own(const QString& serial, const std::shared_ptr<ChildHandle>& process,
                               const std::shared_ptr<MirrorReservation>& reservation) {
    std::lock_guard lock(active_mirrors_lock);
    const auto it = active_mirrors.constFind(serial);
    if (it == active_mirrors.cend())
        return;
    const ChildHandle* entry = it.value().get();
    if ((process && entry == process.get()) || (reservation && entry == reservation.get()))
        active_mirrors.erase(it);
}

QMap<QString, std::shared_ptr<ChildHandle>> ActiveMirrors::snapshot() {
    // A deep copy: a plain QMap copy would share the table's nodes, and the next change under the lock
    // decides whether to detach from a relaxed reference count, which orders nothing between threads.
    QMap<QString, std::shared_ptr<ChildHandle>> copy;
    std::lock_guard lock(active_mirrors_lock);
    for (auto it = active_mirrors.cbegin(); it != active_mirrors.cend(); ++it)
        copy.insert(it.key(), it.value());
    return copy;
}

void ActiveMirrors::terminate_running() {
    const auto entries = snapshot();
    for (const auto& process : entries) {
        if (process && !process->has_exited())
            process->terminate();
    }
}

} // namespace lumivo
