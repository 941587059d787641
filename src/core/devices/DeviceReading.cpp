#include "core/devices/DeviceReading.h"

#include "core/devices/AdbParsers.h"
#include "core/devices/DisplayText.h"

#include <QStringDecoder>

namespace lumivo {

namespace {

// The order of what is read; BATTERY_READ is a tick's, once the details are in.
enum Step { FEATURES, MODEL, MAKER, RELEASE, SIZE, BATTERY, DETAILS, BATTERY_READ = DETAILS };

QByteArray command_of(int step) {
    switch (step) {
    case MODEL:
        return QByteArrayLiteral("getprop ro.product.model");
    case MAKER:
        return QByteArrayLiteral("getprop ro.product.manufacturer");
    case RELEASE:
        return QByteArrayLiteral("getprop ro.build.version.release");
    case SIZE:
        return QByteArrayLiteral("wm size");
    default:
        return QByteArrayLiteral("dumpsys battery");
    }
}

// A device's answer is UTF-8; one that is not is no answer.
std::optional<QString> decode_strictly(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// What is shown of a device's property: as it reports it, on one line.
QString trimmed_for_display(const std::optional<QString>& output) {
    return output ? one_line_for_display(output->trimmed()) : QString();
}

} // namespace

DeviceReading::DeviceReading(const DeviceRecord& listed) : serial_(listed.serial()), listed_(listed) {}

bool DeviceReading::set_listed(const DeviceRecord& listed) {
    if (listed == listed_)
        return false;
    listed_ = listed;
    return true;
}

bool DeviceReading::read() const {
    return step_ >= DETAILS;
}

void DeviceReading::read_again() {
    model_.clear();
    manufacturer_.clear();
    android_version_.clear();
    resolution_.clear();
    shell_v2_ = false;
    step_ = FEATURES;
    battery_due_ = false;
}

DeviceReading::Command DeviceReading::next_command(std::chrono::milliseconds query,
                                                   std::chrono::milliseconds slow_battery) {
    Command command;
    command.step = step_;
    command.timeout = query;
    if (step_ == FEATURES) {
        command.requests = {QByteArrayLiteral("host-serial:") + serial_.toUtf8() +
                            QByteArrayLiteral(":features")};
        return command;
    }
    asked_phone_ = true;
    command.requests = {QByteArrayLiteral("host:transport:") + serial_.toUtf8(),
                        (shell_v2_ ? QByteArrayLiteral("shell,v2,raw:") : QByteArrayLiteral("shell:")) +
                            command_of(step_)};
    command.reply = shell_v2_ ? AdbExchange::Reply::shell_v2 : AdbExchange::Reply::until_close;
    if (step_ >= BATTERY && patient_battery_)
        command.timeout = slow_battery;
    return command;
}

bool DeviceReading::take(const Command& command, const AdbResult& result, qint64 elapsed_ms,
                         std::chrono::milliseconds query) {
    const int step = command.step;
    const bool timed_out = result.outcome == AdbResult::Outcome::timed_out;
    const bool battery = step >= BATTERY;
    if (timed_out) {
        ++timeouts_;
        // Its next battery read may take longer; the level shown meanwhile stays.
        if (battery)
            patient_battery_ = true;
    } else if (step != FEATURES) { // the server answers that one, whatever the phone does
        timeouts_ = 0;
        if (battery && result.ok())
            patient_battery_ = elapsed_ms >= query.count();
    }

    bool changed = false;
    const std::optional<QString> output =
        result.ok() && step != FEATURES ? decode_strictly(result.payload) : std::nullopt;
    switch (step) {
    case FEATURES:
        // The legacy shell merges standard error into the output, where a size or a level could be
        // misread.
        shell_v2_ = result.ok() && result.payload.split(',').contains(QByteArrayLiteral("shell_v2"));
        break;
    case MODEL:
        model_ = trimmed_for_display(output);
        break;
    case MAKER:
        manufacturer_ = trimmed_for_display(output);
        break;
    case RELEASE:
        android_version_ = trimmed_for_display(output);
        break;
    case SIZE:
        resolution_ = output ? parse_screen_size(*output) : QString();
        break;
    default:
        if (!timed_out) {
            const std::optional<int> level = output ? parse_battery_level(*output) : std::nullopt;
            changed = level != battery_;
            battery_ = level;
        }
        break;
    }
    if (step == BATTERY_READ) {
        battery_due_ = false;
        return changed;
    }
    ++step_;
    return changed || read(); // its details are in: the card shows them
}

DeviceRecord DeviceReading::record() const {
    QMap<QString, QString> text = listed_.text();
    QString model = model_;
    if (model.isEmpty()) // the listing's own model token, even an empty one, or the serial
        model = text.value(QStringLiteral("model"), one_line_for_display(listed_.serial()));
    text.insert(QStringLiteral("model"), model);
    text.insert(QStringLiteral("manufacturer"), manufacturer_);
    text.insert(QStringLiteral("android_version"), android_version_);
    text.insert(QStringLiteral("resolution"), resolution_);
    return DeviceRecord(std::move(text), battery_);
}

} // namespace lumivo
