#pragma once

#include "core/mirror/Mirror.h"
#include "core/mirror/MirrorReport.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>

namespace lumivo {

// The mirrors that run, one per device at most, and the devices whose mirror is about to start (a
// question is open). Mirrors are its children; each goes once it has ended.
class MirrorSet : public QObject {
    Q_OBJECT
public:
    explicit MirrorSet(QObject* parent = nullptr);

    // A click, as one step: false (refused) when the device's mirror runs or is about to start;
    // otherwise the serial is held until start() or release(). A mirror whose scrcpy has exited but
    // whose output is still held by what it started no longer counts: it is let go (its end then
    // leaves the new mirror alone).
    bool reserve(const QString& serial);
    void release(const QString& serial);
    // Starts the reserved serial's mirror. Null after stop_all(), or when scrcpy cannot start (its
    // `error` and `ended` have then been reported).
    Mirror* start(const LaunchInputs& inputs);

    // The serial's started mirror, if it has one that counts.
    Mirror* mirror(const QString& serial) const { return table_.value(serial); }
    // Whether the serial is held: a mirror runs or is about to start.
    bool contains(const QString& serial) const { return table_.contains(serial); }
    // The mirrors that have not ended, the let-go ones included.
    int running_count() const;

    // Shutdown: every mirror is asked to end (and ended after `grace`, while the loop runs); nothing
    // starts any more.
    void stop_all(std::chrono::milliseconds grace = Mirror::STOP_GRACE);

Q_SIGNALS:
    // Every mirror's reports, in order; for `ended`, after its entry has gone.
    void reported(const MirrorReport& report);

private:
    void on_report(Mirror* mirror, const MirrorReport& report);

    QHash<QString, Mirror*> table_; // null: reserved, not started yet
    bool stopping_ = false;
};

} // namespace lumivo
