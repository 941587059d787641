#include "core/controller/ActivityTable.h"

#include <algorithm>

namespace lumivo {

bool ActivityTable::set_mirror(const QString& serial, MirrorState state) {
    DeviceActivity activity = of(serial);
    activity.mirror = state;
    return store(serial, activity);
}

bool ActivityTable::set_progress(const QString& serial, const ActivityProgress& progress) {
    DeviceActivity activity = of(serial);
    auto same = std::find_if(activity.under_way.begin(), activity.under_way.end(),
                             [&](const ActivityProgress& work) { return work.kind == progress.kind; });
    if (same != activity.under_way.end())
        *same = progress;
    else
        activity.under_way.append(progress);
    return store(serial, activity);
}

bool ActivityTable::end(const QString& serial, ActivityKind kind) {
    DeviceActivity activity = of(serial);
    activity.under_way.removeIf([kind](const ActivityProgress& work) { return work.kind == kind; });
    return store(serial, activity);
}

bool ActivityTable::set_result(const QString& serial, const std::optional<ActivityResult>& result) {
    DeviceActivity activity = of(serial);
    activity.last_result = result;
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

QStringList ActivityTable::doing(ActivityKind kind) const {
    QStringList serials;
    for (auto it = table_.cbegin(); it != table_.cend(); ++it) {
        if (it->of(kind))
            serials.append(it.key());
    }
    return serials;
}

bool ActivityTable::store(const QString& serial, const DeviceActivity& activity) {
    if (activity == of(serial))
        return false;
    if (activity.is_idle() && !activity.last_result)
        table_.remove(serial);
    else
        table_.insert(serial, activity);
    return true;
}

} // namespace lumivo
