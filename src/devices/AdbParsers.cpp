#include "devices/AdbParsers.h"

#include <QStringList>

#include <utility>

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

// Both run on fetch workers, which are threads that end. QRegularExpression keeps per-thread state
// whose clean-up at thread exit crashes Qt built with mingw-w64 (its emulated thread-local storage
// is freed first), so these two patterns are matched by hand.

QString parse_screen_size(QStringView output) {
    // The first [0-9]+x[0-9]+.
    const auto is_ascii_digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype n = output.size();
    for (qsizetype x = output.indexOf(u'x'); x >= 0; x = output.indexOf(u'x', x + 1)) {
        if (x == 0 || !is_ascii_digit(output[x - 1]) || x + 1 >= n || !is_ascii_digit(output[x + 1]))
            continue;
        qsizetype begin = x - 1;
        while (begin > 0 && is_ascii_digit(output[begin - 1]))
            --begin;
        qsizetype end = x + 1;
        while (end < n && is_ascii_digit(output[end]))
            ++end;
        return output.sliced(begin, end - begin).toString();
    }
    return QString();
}

namespace {

// The code point that starts at `i`, and how many UTF-16 units it takes.
std::pair<char32_t, qsizetype> code_point_at(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

// The end of the run of code points from `i` on that satisfy `test`.
template <typename Test> qsizetype skip_while(QStringView text, qsizetype i, Test test) {
    while (i < text.size()) {
        const auto [code_point, units] = code_point_at(text, i);
        if (!test(code_point))
            break;
        i += units;
    }
    return i;
}

} // namespace

std::optional<int> parse_battery_level(QStringView output) {
    // The first "level:\s*(\d+)", with Unicode white space and decimal digits.
    static constexpr QStringView key = u"level:";
    for (qsizetype at = output.indexOf(key); at >= 0; at = output.indexOf(key, at + 1)) {
        const qsizetype digits_begin =
            skip_while(output, at + key.size(), [](char32_t c) { return QChar::isSpace(c); });
        const qsizetype digits_end =
            skip_while(output, digits_begin, [](char32_t c) { return QChar::isDigit(c); });
        if (digits_end == digits_begin)
            continue;
        bool ok = false;
        const int value = output.sliced(digits_begin, digits_end - digits_begin).toInt(&ok);
        return ok ? std::optional<int>(value) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace lumivo
