#pragma once

#include "core/devices/DisplayText.h"

#include <QList>
#include <QMap>
#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace lumivo {

// One attached device, as the enumeration found it; read-only once built: its values are given to the
// constructor, and a record with other values is a new one. Every field is text except the battery level,
// a whole number or no value.
class DeviceRecord {
    Q_GADGET
public:
    DeviceRecord() = default;
    // `text`: "serial" and "status" always; line tokens; queried properties.
    explicit DeviceRecord(QMap<QString, QString> text, std::optional<int> battery = std::nullopt)
        : text_(std::move(text)), battery_(battery) {}

    // adb's word for the device's state, typed; a word adb may add later (or "no permissions") is
    // `other`, and keeps its text in "status".
    enum class State { device, unauthorized, offline, authorizing, connecting, bootloader, recovery,
                       sideload, rescue, host, other };
    Q_ENUM(State)

    static State state_of(const QString& status) {
        bool known = false;
        const int value = QMetaEnum::fromType<State>().keyToValue(status.toLatin1().constData(), &known);
        return known ? static_cast<State>(value) : State::other;
    }
    static QString name_of(State state) {
        return QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(static_cast<int>(state)));
    }

    const QMap<QString, QString>& text() const { return text_; }
    std::optional<int> battery() const { return battery_; } // the level, when the device reported one

    QString serial() const { return text_.value(QStringLiteral("serial")); }
    QString status() const { return text_.value(QStringLiteral("status")); }
    State state() const { return state_of(status()); }
    QString value(const QString& key) const { return text_.value(key); }

    // What the window shows of the device, each fit for one line whoever built the record. The monitor
    // keeps the serial and the status as the server wrote them, since requests name the device by them.
    // The model is the serial when the device has none.
    QString display_model() const {
        return one_line_for_display(text_.value(QStringLiteral("model"), serial()));
    }
    QString display_serial() const { return one_line_for_display(serial()); }
    QString display_status() const { return one_line_for_display(status()); }
    QString maker() const { return one_line_for_display(text_.value(QStringLiteral("manufacturer"))); }
    QString android_version() const {
        return one_line_for_display(text_.value(QStringLiteral("android_version")));
    }
    QString resolution() const { return one_line_for_display(text_.value(QStringLiteral("resolution"))); }

    // A new record: this one with `key` set to `value`.
    DeviceRecord with(const QString& key, const QString& value) const {
        DeviceRecord record = *this;
        record.text_.insert(key, value);
        return record;
    }

    bool operator==(const DeviceRecord&) const = default;

private:
    QMap<QString, QString> text_;
    std::optional<int> battery_;
};

using DeviceList = QList<DeviceRecord>;

} // namespace lumivo
