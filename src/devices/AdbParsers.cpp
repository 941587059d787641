#include "devices/AdbParsers.h"

#include <QRegularExpression>
#include <QStringList>

namespace lumivo {

namespace {

QList<QStringView> split_at_white_space(QStringView line) {
    QList<QStringView> tokens;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool space = i == line.size() || line.at(i).isSpace();
        if (space && start >= 0) {
            tokens.append(line.sliced(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return tokens;
}

// adb prints LF on macOS and Linux and CRLF on Windows; an old-Mac CR alone is taken as well.
QStringList split_lines(QStringView text) {
    QString normalised = text.toString();
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalised.split(QLatin1Char('\n'));
}

// The line's own serial and state, and the battery level (a number, never text), are not taken
// from a token: "serial:x" or "battery:full" on a listing line cannot replace them.
bool is_reserved_key(QStringView key) {
    return key == u"serial" || key == u"status" || key == u"battery";
}

} // namespace

DeviceList parse_device_listing(QStringView output) {
    QStringList lines = split_lines(output.trimmed());
    lines.removeFirst(); // the header ("List of devices attached"); split() always yields one line

    DeviceList devices;
    for (const QString& raw_line : std::as_const(lines)) {
        const QStringView line = QStringView(raw_line).trimmed();
        if (line.isEmpty() || line.contains(u"offline"))
            continue;
        const QList<QStringView> tokens = split_at_white_space(line);
        const QStringView state = tokens.size() > 1 ? tokens.at(1) : QStringView(u"unknown");
        if (state != u"device" && state != u"unauthorized")
            continue;

        DeviceRecord record;
        record.set(QStringLiteral("serial"), tokens.at(0).toString());
        record.set(QStringLiteral("status"), state.toString());
        for (qsizetype i = 2; i < tokens.size(); ++i) {
            const qsizetype colon = tokens.at(i).indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            const QStringView key = tokens.at(i).first(colon);
            if (!is_reserved_key(key))
                record.set(key.toString(), tokens.at(i).sliced(colon + 1).toString());
        }
        devices.append(record);
    }
    return devices;
}

QString parse_screen_size(QStringView output) {
    // Not a static: enumerations run on several workers at once.
    const QRegularExpression size(QStringLiteral("[0-9]+x[0-9]+"));
    return size.match(output).captured(0);
}

std::optional<int> parse_battery_level(QStringView output) {
    const QRegularExpression level(QStringLiteral("level:\\s*([0-9]+)"),
                                   QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = level.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = match.capturedView(1).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace lumivo
