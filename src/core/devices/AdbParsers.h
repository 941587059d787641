#pragma once

#include "core/devices/DeviceRecord.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace lumivo {

// Reads the adb server's list of devices: one line per device, "SERIAL STATE key:value...", as
// `adb devices -l` prints them after its heading. Every line with a serial and a state is kept, in the
// order listed, with its serial, its state and its key:value tokens. Each line stands alone: one whose
// serial is not UTF-8 (no request could name it) is left out, and bytes elsewhere in a line that are
// not UTF-8 become U+FFFD. Never runs anything: the records carry no queried values yet.
DeviceList parse_device_listing(QByteArrayView listing);

// A device in state "device" or "unauthorized": one the window shows. The others (offline, still
// connecting, in the bootloader, ...) have no card.
bool has_card(const DeviceRecord& record);

// The devices of the listing that have a card, in the order listed.
DeviceList parse_device_lines(QByteArrayView listing);

// Whether `listing` reads as the server's list of devices: each line that is not blank holds a serial
// and a state. A peer that is no adb server sends frames that parse all the same; their text does not.
bool is_device_listing(QByteArrayView listing);

// What the server's refusal of a device request ("device offline", "device 'SERIAL' not found",
// "device unauthorized. …", "device still authorizing", "device still connecting") says of the device's
// state, when it says anything. A device the server no longer has is `offline` to us: it has no card.
std::optional<DeviceRecord::State> device_state_in_refusal(QStringView message);

// The first "WIDTHxHEIGHT" (lower-case x) in the output of `wm size`, or empty text.
QString parse_screen_size(QStringView output);

// The number after the first "level:" that is followed by digits in the output of `dumpsys battery`,
// or no value (also when the digits do not fit an int).
std::optional<int> parse_battery_level(QStringView output);

} // namespace lumivo
