/*
 * Turns version texts into lists of numbers and compares them. A text is split at its dots and
 * each part is read strictly; one bad part makes the whole text 0, 0, 0, so that an unreadable
 * candidate does not pass as newer than a release such as 1.2.0.
 */
#include "core/update/VersionParsing.h"

#include <QList>
#include <QString>

#include <charconv>
#include <optional>

namespace lumivo {

namespace {

const ParsedVersion UNREADABLE{0, 0, 0};

// QChar::isDigit() would also accept the digits of other scripts, which std::from_chars cannot
// read.
bool is_ascii_digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

std::optional<long long> read_part(QStringView part) {
    part = part.trimmed();
    qsizetype digits_from = 0;
    bool negative = false;
    if (!part.isEmpty() && (part.front() == u'+' || part.front() == u'-')) {
        negative = part.front() == u'-';
        digits_from = 1;
    }
    const QStringView digits = part.sliced(digits_from);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        if (!is_ascii_digit(c))
            return std::nullopt;
    }
    // Only ASCII digits remain, so the Latin-1 form is the same text; the sign goes in with them so
    // that the most negative value is still in range.
    const QByteArray number = (negative ? QByteArrayLiteral("-") : QByteArray()) + digits.toLatin1();
    long long value = 0;
    const auto [end, error] = std::from_chars(number.constData(), number.constData() + number.size(), value);
    if (error != std::errc() || end != number.constData() + number.size())
        return std::nullopt;
    return value;
}

} // namespace

ParsedVersion parse_version(QStringView version_str) {
    ParsedVersion parsed;
    // split() keeps empty parts, so "1..2" has an unreadable part and gives 0, 0, 0.
    for (QStringView part : version_str.trimmed().split(u'.')) {
        const std::optional<long long> value = read_part(part);
        if (!value)
            return UNREADABLE;
        parsed.push_back(*value);
    }
    return parsed;
}

ParsedVersion parse_version(const nlohmann::json& version_str) {
    if (!version_str.is_string())
        return UNREADABLE;
    return parse_version(QString::fromStdString(version_str.get_ref<const std::string&>()));
}

bool is_newer_version(const ParsedVersion& candidate, const ParsedVersion& current) {
    // Numbers are compared, not text: 1.10 is newer than 1.9, and 1.2.0 is newer than 1.2.
    return current < candidate;
}

} // namespace lumivo
