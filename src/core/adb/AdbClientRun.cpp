#include "core/adb/AdbClientChild.h"

#include "core/tools/LogCategories.h"

#include <QTimer>

// Starting and ending the child differ per system: AdbClientRun_posix.cpp, AdbClientRun_win.cpp.
namespace lumivo {

AdbClientRun::AdbClientRun(QObject* parent) : QObject(parent), bound_(new QTimer(this)) {
    bound_->setSingleShot(true);
    connect(bound_, &QTimer::timeout, this, [this] {
        qCDebug(devices_log) << "an adb client did not end in time";
        end(false, true);
    });
}

AdbClientRun::~AdbClientRun() {
    if (child_)
        end(false, false);
}

bool AdbClientRun::is_running() const {
    return child_ != nullptr;
}

} // namespace lumivo
