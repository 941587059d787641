/*
 * Keeps at most one counted mirror per serial and passes on the reports of all. A serial goes from
 * absent to null (reserved) to a mirror, and back when that mirror ends. Mirrors dropped from the
 * table stay children until deleted, so counting and stopping go through the children.
 */
#include "core/mirror/MirrorSet.h"

namespace lumivo {

MirrorSet::MirrorSet(QObject* parent) : QObject(parent) {}

bool MirrorSet::reserve(const QString& serial) {
    if (stopping_)
        return false;
    const auto it = table_.constFind(serial);
    if (it != table_.cend()) {
        if (!it.value() || !it.value()->has_exited())
            return false;
        table_.erase(it);
    }
    table_.insert(serial, nullptr);
    return true;
}

void MirrorSet::release(const QString& serial) {
    const auto it = table_.constFind(serial);
    if (it != table_.cend() && !it.value())
        table_.erase(it);
}

Mirror* MirrorSet::start(const LaunchInputs& inputs) {
    // Drops the placeholder before the check, so a start refused during shutdown leaves no serial
    // held.
    release(inputs.serial);
    if (stopping_)
        return nullptr;
    auto* mirror = new Mirror(inputs, this);
    connect(mirror, &Mirror::reported, this,
            [this, mirror](const MirrorReport& report) { on_report(mirror, report); });
    // Entered before start(), which on failure reports `ended` at once: on_report() must find the
    // entry to remove it.
    table_.insert(inputs.serial, mirror);
    if (!mirror->start())
        return nullptr;
    return mirror;
}

int MirrorSet::running_count() const {
    int count = 0;
    for (const Mirror* mirror : findChildren<Mirror*>(Qt::FindDirectChildrenOnly))
        count += mirror->has_ended() ? 0 : 1;
    return count;
}

void MirrorSet::stop_all(std::chrono::milliseconds grace) {
    stopping_ = true;
    for (auto it = table_.begin(); it != table_.end();) {
        if (!it.value())
            it = table_.erase(it);
        else
            ++it;
    }
    for (Mirror* mirror : findChildren<Mirror*>(Qt::FindDirectChildrenOnly))
        mirror->stop(grace);
}

void MirrorSet::on_report(Mirror* mirror, const MirrorReport& report) {
    if (report.event == MirrorEvent::ended) {
        const auto it = table_.constFind(report.serial);
        // A let-go mirror may end after a new one took its serial; comparing pointers keeps the
        // new entry.
        if (it != table_.cend() && it.value() == mirror)
            table_.erase(it);
        // Deferred, because the mirror is still inside its own signal emission here.
        mirror->deleteLater();
    }
    Q_EMIT reported(report);
}

} // namespace lumivo
