#include "core/controller/ActivityTable.h"

namespace lumivo {

bool ActivityTable::set_mirror(const QString& serial, MirrorState state) {
    DeviceActivity activity = of(serial);
    activity.mirror = state;
    return store(serial, activity);
}

bool ActivityTable::set_install(const QString& serial, const std::optional<InstallActivity>& install) {
    DeviceActivity activity = of(serial);
    activity.install = install;
    return store(serial, activity);
}

bool ActivityTable::set_sending(const QString& serial, const std::optional<InstallActivity>& sending) {
    DeviceActivity activity = of(serial);
    activity.sending = sending;
    return store(serial, activity);
}

QStringList ActivityTable::mirroring() const {
    QStringList serials;
    for (auto it = table_.cbegin(); it != table_.cend(); ++it) {
        if (it->mirror != MirrorState::idle)
            serials.append(it.key());
    }
    return serials;
}

QStringList ActivityTable::installing() const {
    QStringList serials;
    for (auto it = table_.cbegin(); it != table_.cend(); ++it) {
        if (it->install)
            serials.append(it.key());
    }
    return serials;
}

QStringList ActivityTable::sending() const {
    QStringList serials;
    for (auto it = table_.cbegin(); it != table_.cend(); ++it) {
        if (it->sending)
            serials.append(it.key());
    }
    return serials;
}

bool ActivityTable::store(const QString& serial, const DeviceActivity& activity) {
    if (activity == of(serial))
        return false;
    if (activity.is_idle())
        table_.remove(serial);
    else
        table_.insert(serial, activity);
    return true;
}

} // namespace lumivo
