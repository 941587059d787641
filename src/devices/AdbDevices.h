#pragma once

#include "devices/DeviceRecord.h"

#include <QString>

#include <chrono>
#include <optional>

namespace lumivo {

inline constexpr std::chrono::milliseconds ADB_LISTING_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds ADB_QUERY_TIMEOUT{3000};

// How long one `adb devices -l` run and one per-device query may take, start to end of output.
struct AdbTimeouts {
    std::chrono::milliseconds listing = ADB_LISTING_TIMEOUT;
    std::chrono::milliseconds query = ADB_QUERY_TIMEOUT;
};

// Lists the attached devices through `adb` at `adb_path` and, for every device in state "device",
// reads its model, maker, Android version, screen size and battery level, one adb run after another
// (1 + 5n runs for n such devices). Blocks for as long as that takes: call it on a worker.
// A listing that cannot be run or times out gives the empty list, as if nothing were attached; a
// failed query gives its fallback and the next one still runs. No value only when the listing's
// output is not text in the system's encoding: the caller then has no list to show.
std::optional<DeviceList> get_adb_devices(const QString& adb_path, const AdbTimeouts& timeouts = {});

// `adb -s SERIAL shell getprop PROP`, trimmed; empty text when the run fails in any way.
QString _adb_prop(const QString& adb, const QString& serial, const QString& prop,
                  std::chrono::milliseconds timeout = ADB_QUERY_TIMEOUT);

// The first WIDTHxHEIGHT in `adb -s SERIAL shell wm size` (the physical size comes before an
// override); empty text when there is none or the run fails.
QString _get_resolution(const QString& adb, const QString& serial,
                        std::chrono::milliseconds timeout = ADB_QUERY_TIMEOUT);

// The level in `adb -s SERIAL shell dumpsys battery`; no value when there is none or the run fails.
std::optional<int> _get_battery(const QString& adb, const QString& serial,
                                std::chrono::milliseconds timeout = ADB_QUERY_TIMEOUT);

} // namespace lumivo
