#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace lumivo {

// One attached device, as the enumeration found it; read-only once built.
// Every field is text except the battery level, a whole number or no value.
struct DeviceRecord {
    QMap<QString, QString> text; // "serial" and "status" always; line tokens; queried properties
    std::optional<int> battery;  // the level, when the device reported one

    QString serial() const { return text.value(QStringLiteral("serial")); }
    QString status() const { return text.value(QStringLiteral("status")); }
    QString value(const QString& key) const { return text.value(key); }
    // The record's model, or its serial when it has none.
    QString model_or_serial() const { return text.value(QStringLiteral("model"), serial()); }

    void set(const QString& key, const QString& value) { text.insert(key, value); }
    bool operator==(const DeviceRecord&) const = default;
};

using DeviceList = QList<DeviceRecord>;

} // namespace lumivo
