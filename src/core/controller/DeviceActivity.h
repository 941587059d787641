#pragma once

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivo {

// Where a device's mirror is. A click that is taken goes idle → starting → running, or to asking while
// the user decides whether scrcpy may restart the adb server; ending once the mirror has been asked to
// stop; idle again when it has ended.
enum class MirrorState { idle, asking, starting, running, ending };

// The kinds of work a device can be doing. A mirror has its own states (MirrorState) beside the rest.
enum class ActivityKind { mirror, install, send, screenshot, wifi };

// Work under way on a device: what it is, its share done, and how many of its kind wait behind it.
struct ActivityProgress {
    ActivityKind kind = ActivityKind::install;
    QString what; // a file's name, or "N files"
    int percent = 0;
    int waiting = 0;

    bool operator==(const ActivityProgress&) const = default;
};

enum class ActivityOutcome { ok, failed, unknown };

// How a piece of work on a device ended.
struct ActivityResult {
    ActivityKind kind = ActivityKind::install;
    ActivityOutcome outcome = ActivityOutcome::ok;
    QString what;
    // Why it failed, or what is known about it (an unknown result's explanation, a note on success).
    QString text;
    // Where it went: the names stored on the device (a renamed copy's new name), a screenshot's file.
    QStringList where;
    // A screenshot's decoded picture, for the clipboard, told with the result and never kept in the
    // table; empty when it was too large to copy (`too_large_to_copy`) or did not come.
    QImage picture;
    bool too_large_to_copy = false;

    bool ok() const { return outcome == ActivityOutcome::ok; }
    bool operator==(const ActivityResult&) const = default;
};

// What one device is doing, and how its last piece of work ended. Installs and sends may run side by
// side on one device, and so may a mirror with either: one entry of `under_way` per kind, oldest first.
struct DeviceActivity {
    MirrorState mirror = MirrorState::idle;
    QList<ActivityProgress> under_way;
    std::optional<ActivityResult> last_result;

    std::optional<ActivityProgress> of(ActivityKind kind) const {
        for (const ActivityProgress& work : under_way) {
            if (work.kind == kind)
                return work;
        }
        return std::nullopt;
    }
    // Nothing under way, no mirror (a last result may still stand).
    bool is_idle() const { return mirror == MirrorState::idle && under_way.isEmpty(); }
    bool operator==(const DeviceActivity&) const = default;
};

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::ActivityResult)
