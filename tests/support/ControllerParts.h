#pragma once

#include "core/controller/LumivoController.h"
#include "core/devices/DeviceMonitor.h"
#include "core/files/DeviceFiles.h"
#include "core/install/InstallQueue.h"
#include "core/mirror/MirrorSet.h"

namespace lumivo::test {

// The parts a controller owns, for tests that look behind it. The program's widgets have no such way
// in: the controller's operations and signals are their only door, and this header is the tests' alone.
struct ControllerParts {
    static DeviceMonitor* monitor(const LumivoController& controller) { return controller.monitor_; }
    static MirrorSet* mirrors(const LumivoController& controller) { return controller.mirrors_; }
    static InstallQueue* installs(const LumivoController& controller) { return controller.installs_; }
    static DeviceFiles* files(const LumivoController& controller) { return controller.files_; }
};

} // namespace lumivo::test
