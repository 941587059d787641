#pragma once

#include "core/devices/DeviceRecord.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace lumivo {

// Reads the adb server's list of devices: one line per device, "SERIAL STATE key:value...", as
// `adb devices -l` prints them after its heading. Only devices in state "device" or "unauthorized" are
// kept, in the order listed, each with its serial, its state and its key:value tokens. Each line
// stands alone: one whose serial is not UTF-8 (no request could name it) is left out, and bytes
// elsewhere in a line that are not UTF-8 become U+FFFD. Never runs anything: the records carry no
// queried values yet.
DeviceList parse_device_lines(QByteArrayView listing);

// The first "WIDTHxHEIGHT" (lower-case x) in the output of `wm size`, or empty text.
QString parse_screen_size(QStringView output);

// The number after the first "level:" that is followed by digits in the output of `dumpsys battery`,
// or no value (also when the digits do not fit an int).
std::optional<int> parse_battery_level(QStringView output);

} // namespace lumivo
