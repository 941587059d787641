/*
 * Pairs two device lists by serial through a hash of positions, then copies the listed records out
 * in shown order.
 */
#include "core/devices/SameDevices.h"

#include <QHash>

namespace lumivo {

std::optional<DeviceList> same_devices_in_shown_order(const DeviceList& shown, const DeviceList& listed) {
    if (shown.size() != listed.size())
        return std::nullopt;
    // For each serial, where its records stand in `listed`, in list order.
    QHash<QString, QList<qsizetype>> positions;
    for (qsizetype i = 0; i < listed.size(); ++i)
        positions[listed[i].serial()].append(i);
    DeviceList ordered;
    ordered.reserve(shown.size());
    for (const DeviceRecord& record : shown) {
        auto found = positions.find(record.serial());
        if (found == positions.end() || found->isEmpty())
            return std::nullopt;
        // Each position is used once: shown A, B, A against listed A, A, B takes 0, 2, 1.
        ordered.append(listed[found->takeFirst()]);
    }
    return ordered;
}

} // namespace lumivo
