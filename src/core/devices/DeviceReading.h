#pragma once

#include "core/adb/AdbExchange.h"
#include "core/devices/DeviceRecord.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace lumivo {

// What is read of one ready device while it stays connected, and how it has been answering: its
// features (from the server), model, maker, Android version and screen size once, in that order, with
// a battery level last, then a battery level at each tick. It opens no connection: the monitor runs
// what next_command() says, one at a time, and hands each answer to take().
class DeviceReading {
public:
    // One command on the device (or the server's question about it) and how its answer comes.
    struct Command {
        int step = 0;
        QList<QByteArray> requests;
        AdbExchange::Reply reply = AdbExchange::Reply::frame;
        std::chrono::milliseconds timeout{0};
    };
    DeviceReading() = default;
    explicit DeviceReading(const DeviceRecord& listed);

    const QString& serial() const { return serial_; }
    const DeviceRecord& listed() const { return listed_; }
    // Its line changed (same device, same transport): true when it differs from the one held.
    bool set_listed(const DeviceRecord& listed);

    // Its details have all been asked, answered or not.
    bool read() const;
    // A command of it waits to be asked: a detail, or the tick's battery level.
    bool has_work() const { return !read() || battery_due_; }
    // It has been sent a command of its own (the features come from the server): no longer new.
    bool asked_phone() const { return asked_phone_; }
    // Commands in a row that timed out.
    int timeouts() const { return timeouts_; }
    // The tick asks its battery level, once its details are in.
    void want_battery() { battery_due_ = read(); }
    // Every detail is asked again; until they are in, what was read stays (a battery level above all).
    void read_again();

    // `query`: the time a command has; `slow_battery`: a battery read's after one that timed out.
    Command next_command(std::chrono::milliseconds query, std::chrono::milliseconds slow_battery);
    // The answer to `command`, which took `elapsed_ms`: true when what the device shows changed (its
    // details are all in, or its battery level moved). A battery read that timed out keeps the level.
    bool take(const Command& command, const AdbResult& result, qint64 elapsed_ms,
              std::chrono::milliseconds query);

    // Its record as the window shows it, details and battery level included.
    DeviceRecord record() const;

private:
    QString serial_;
    DeviceRecord listed_; // its line in the server's list, made fit to show
    QString model_, manufacturer_, android_version_, resolution_;
    std::optional<int> battery_;
    bool shell_v2_ = false;
    int step_ = 0;
    bool battery_due_ = false;
    bool asked_phone_ = false;
    int timeouts_ = 0;
    bool patient_battery_ = false; // its last battery read timed out or answered late
};

} // namespace lumivo
