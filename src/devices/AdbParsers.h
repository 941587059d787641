#pragma once

#include "devices/DeviceRecord.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace lumivo {

// Reads the output of `adb devices -l`: the first non-blank line is a header; every further line is
// "SERIAL STATE key:value...". Only devices in state "device" or "unauthorized" are kept, in the
// order listed, each with its serial, its state and its key:value tokens; lines mentioning
// "offline" anywhere are left out. Never runs anything: the records carry no queried values yet.
DeviceList parse_device_listing(QStringView output);

// The first "WIDTHxHEIGHT" (lower-case x) in the output of `wm size`, or empty text.
QString parse_screen_size(QStringView output);

// The number after the first "level:" that is followed by digits in the output of `dumpsys battery`,
// or no value (also when the digits do not fit an int).
std::optional<int> parse_battery_level(QStringView output);

} // namespace lumivo
