#include "devices/AdbDevices.h"

#include "devices/AdbParsers.h"
#include "tools/LogCategories.h"
#include "tools/ProcessRunner.h"

namespace lumivo {

namespace {

const char* outcome_name(RunResult::Outcome outcome) {
    switch (outcome) {
    case RunResult::Outcome::Ok:
        return "ok";
    case RunResult::Outcome::FailedToStart:
        return "failed to start";
    case RunResult::Outcome::TimedOut:
        return "timed out";
    case RunResult::Outcome::OsError:
        return "could not be read";
    case RunResult::Outcome::OutputTooLarge:
        return "wrote too much";
    case RunResult::Outcome::DecodeError:
        return "wrote something that is not text";
    }
    return "?";
}

RunResult run_adb(const QString& adb, const QStringList& arguments, std::chrono::milliseconds timeout) {
    RunResult result = run_to_completion(adb, arguments, timeout);
    if (!result.ok())
        qCDebug(devices_log) << adb << arguments << outcome_name(result.outcome);
    return result;
}

// A query's standard output, or no value when the run failed in any way (it could not be made,
// timed out, or printed something that is not text).
std::optional<QString> query(const QString& adb, const QString& serial, const QStringList& command,
                             std::chrono::milliseconds timeout) {
    RunResult result =
        run_adb(adb, QStringList{QStringLiteral("-s"), serial, QStringLiteral("shell")} + command, timeout);
    if (!result.ok())
        return std::nullopt;
    return std::move(result.output);
}

void read_device_details(const QString& adb, DeviceRecord& record, std::chrono::milliseconds timeout) {
    const QString serial = record.serial();
    const QString model_key = QStringLiteral("model");
    QString model = _adb_prop(adb, serial, QStringLiteral("ro.product.model"), timeout);
    if (model.isEmpty())
        model = record.text.value(model_key, serial); // the listing's own model token, even an empty one
    record.set(model_key, model);
    record.set(QStringLiteral("manufacturer"),
               _adb_prop(adb, serial, QStringLiteral("ro.product.manufacturer"), timeout));
    record.set(QStringLiteral("android_version"),
               _adb_prop(adb, serial, QStringLiteral("ro.build.version.release"), timeout));
    record.set(QStringLiteral("resolution"), _get_resolution(adb, serial, timeout));
    record.battery = _get_battery(adb, serial, timeout);
}

} // namespace

std::optional<DeviceList> get_adb_devices(const QString& adb_path, const AdbTimeouts& timeouts) {
    const RunResult listing =
        run_adb(adb_path, {QStringLiteral("devices"), QStringLiteral("-l")}, timeouts.listing);
    if (listing.is_run_failure())
        return DeviceList{};
    if (!listing.ok())
        return std::nullopt;

    DeviceList devices = parse_device_listing(listing.output);
    for (DeviceRecord& record : devices)
        if (record.status() == u"device")
            read_device_details(adb_path, record, timeouts.query);
    return devices;
}

QString _adb_prop(const QString& adb, const QString& serial, const QString& prop,
                  std::chrono::milliseconds timeout) {
    return query(adb, serial, {QStringLiteral("getprop"), prop}, timeout).value_or(QString()).trimmed();
}

QString _get_resolution(const QString& adb, const QString& serial, std::chrono::milliseconds timeout) {
    const std::optional<QString> output =
        query(adb, serial, {QStringLiteral("wm"), QStringLiteral("size")}, timeout);
    return output ? parse_screen_size(*output) : QString();
}

std::optional<int> _get_battery(const QString& adb, const QString& serial,
                                std::chrono::milliseconds timeout) {
    const std::optional<QString> output =
        query(adb, serial, {QStringLiteral("dumpsys"), QStringLiteral("battery")}, timeout);
    return output ? parse_battery_level(*output) : std::nullopt;
}

} // namespace lumivo
