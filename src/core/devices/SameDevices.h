#pragma once

#include "core/devices/DeviceRecord.h"

#include <optional>

namespace lumivo {

// The records of `listed` in the order of `shown`, when both lists hold the same devices: the same
// serials, each as many times. Records are paired by serial, the k-th record of a serial with the
// k-th of the same serial, so each shown card can take its device's newer record in place. No value
// when a device came or went: the list has to be shown anew.
std::optional<DeviceList> same_devices_in_shown_order(const DeviceList& shown, const DeviceList& listed);

} // namespace lumivo
