#pragma once

#include "core/controller/DeviceActivity.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivo {

// What each device is doing, by serial: the one place that knows it. A device doing nothing, with no
// result standing, has no entry. The setters say whether anything changed, so that their owner
// announces only changes.
class ActivityTable {
public:
    DeviceActivity of(const QString& serial) const { return table_.value(serial); }
    bool set_mirror(const QString& serial, MirrorState state);
    // The work of `progress.kind` under way: it takes the place of the one before, or comes last.
    bool set_progress(const QString& serial, const ActivityProgress& progress);
    // The work of `kind` has ended (or never ran).
    bool end(const QString& serial, ActivityKind kind);
    bool set_result(const QString& serial, const std::optional<ActivityResult>& result);
    // The devices whose mirror is not idle.
    QStringList mirroring() const;
    // The devices with work of `kind` under way.
    QStringList doing(ActivityKind kind) const;

private:
    bool store(const QString& serial, const DeviceActivity& activity);

    QHash<QString, DeviceActivity> table_;
};

} // namespace lumivo
