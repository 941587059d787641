#pragma once

#include "core/controller/DeviceActivity.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivo {

// What each device is doing, by serial: the one place that knows it. A device doing nothing has no
// entry. The setters say whether anything changed, so that their owner announces only changes.
class ActivityTable {
public:
    DeviceActivity of(const QString& serial) const { return table_.value(serial); }
    bool set_mirror(const QString& serial, MirrorState state);
    bool set_install(const QString& serial, const std::optional<InstallActivity>& install);
    bool set_sending(const QString& serial, const std::optional<InstallActivity>& sending);
    // The devices whose mirror is not idle.
    QStringList mirroring() const;
    // The devices with an install under way.
    QStringList installing() const;
    // The devices that files are being sent to.
    QStringList sending() const;

private:
    bool store(const QString& serial, const DeviceActivity& activity);

    QHash<QString, DeviceActivity> table_;
};

} // namespace lumivo
