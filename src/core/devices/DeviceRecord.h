#pragma once

#include "core/devices/DisplayText.h"

#include <QList>
#include <QMap>
#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <optional>

namespace lumivo {

// One attached device, as the enumeration found it; read-only once built.
// Every field is text except the battery level, a whole number or no value.
struct DeviceRecord {
    Q_GADGET
public:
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

    QMap<QString, QString> text; // "serial" and "status" always; line tokens; queried properties
    std::optional<int> battery;  // the level, when the device reported one

    QString serial() const { return text.value(QStringLiteral("serial")); }
    QString status() const { return text.value(QStringLiteral("status")); }
    State state() const { return state_of(status()); }
    QString value(const QString& key) const { return text.value(key); }

    // What the window shows of the device, each fit for one line whoever built the record. The monitor
    // keeps the serial and the status as the server wrote them, since requests name the device by them.
    // The model is the serial when the device has none.
    QString display_model() const {
        return one_line_for_display(text.value(QStringLiteral("model"), serial()));
    }
    QString display_serial() const { return one_line_for_display(serial()); }
    QString display_status() const { return one_line_for_display(status()); }
    QString maker() const { return one_line_for_display(text.value(QStringLiteral("manufacturer"))); }
    QString android_version() const {
        return one_line_for_display(text.value(QStringLiteral("android_version")));
    }
    QString resolution() const { return one_line_for_display(text.value(QStringLiteral("resolution"))); }

    void set(const QString& key, const QString& value) { text.insert(key, value); }
    bool operator==(const DeviceRecord&) const = default;
};

using DeviceList = QList<DeviceRecord>;

} // namespace lumivo
