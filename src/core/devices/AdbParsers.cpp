/*
 * Text from adb becomes records, states and numbers here, with no state kept between calls. A
 * listing is cut into lines, each line into tokens, and the tokens into a DeviceRecord; has_card()
 * then narrows the list for callers that want only devices to show. The remaining functions search
 * a server message or a command's output, and return an empty result when nothing matches.
 */
#include "core/devices/AdbParsers.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

namespace lumivo {

namespace {

// The tokens are views into `line`, so its text must outlive them. Runs of white space give no
// empty tokens.
QList<QStringView> split_at_white_space(QStringView line) {
    QList<QStringView> tokens;
    qsizetype start = -1;
    // The index goes one past the end, which counts as white space, so a token that reaches the
    // end is closed too: "ab cd" gives "ab" at 2 and "cd" at 5.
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

bool is_valid_utf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoding happens when the result is converted to a QString, so hasError() means
    // something only after this line. Stateless makes a sequence cut off at the end an error
    // instead of input to be continued.
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

// The first run of bytes that are not white space; adb separates a line's fields with spaces and tabs.
QByteArrayView first_field(QByteArrayView line) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    qsizetype begin = 0;
    while (begin < line.size() && is_space(line[begin]))
        ++begin;
    qsizetype end = begin;
    while (end < line.size() && !is_space(line[end]))
        ++end;
    return line.sliced(begin, end - begin);
}

// The line's own serial and state, and the battery level (a number, never text), are not taken
// from a token: "serial:x" or "battery:full" on a listing line cannot replace them.
bool is_reserved_key(QStringView key) {
    return key == u"serial" || key == u"status" || key == u"battery";
}

} // namespace

DeviceList parse_device_listing(QByteArrayView listing) {
    DeviceList devices;
    for (const QByteArray& raw_line : listing.toByteArray().split('\n')) {
        // Checked on the raw bytes, since fromUtf8() below would turn a bad serial into a
        // different, valid-looking one. A blank line has an empty first field, passes here and is
        // dropped after trimming.
        if (!is_valid_utf8(first_field(raw_line)))
            continue;
        const QString decoded = QString::fromUtf8(raw_line);
        const QStringView line = QStringView(decoded).trimmed();
        if (line.isEmpty())
            continue;
        const QList<QStringView> tokens = split_at_white_space(line);
        // The state is a word of its own: "offline" inside a serial or a token says nothing.
        if (tokens.size() < 2)
            continue;
        const QString state = tokens.at(1).toString();

        QMap<QString, QString> text;
        text.insert(QStringLiteral("serial"), tokens.at(0).toString());
        text.insert(QStringLiteral("status"), state);
        for (qsizetype i = 2; i < tokens.size(); ++i) {
            // Only the first colon divides: "usb:1:2" gives key "usb" and value "1:2". A token
            // without a colon is skipped, and a repeated key keeps its last value.
            const qsizetype colon = tokens.at(i).indexOf(QLatin1Char(':'));
            if (colon < 0)
                continue;
            const QStringView key = tokens.at(i).first(colon);
            if (!is_reserved_key(key))
                text.insert(key.toString(), tokens.at(i).sliced(colon + 1).toString());
        }
        devices.append(DeviceRecord(std::move(text)));
    }
    return devices;
}

bool has_card(const DeviceRecord& record) {
    const DeviceRecord::State state = record.state();
    return state == DeviceRecord::State::device || state == DeviceRecord::State::unauthorized;
}

DeviceList parse_device_lines(QByteArrayView listing) {
    DeviceList devices = parse_device_listing(listing);
    devices.removeIf([](const DeviceRecord& record) { return !has_card(record); });
    return devices;
}

// Works on bytes without decoding, so text that is not UTF-8 does not matter here. An empty or
// blank listing is valid: it is a server with no devices.
bool is_device_listing(QByteArrayView listing) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; };
    for (QByteArrayView rest = listing; !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        qsizetype at = 0;
        while (at < line.size() && is_space(line[at]))
            ++at;
        if (at == line.size())
            continue; // blank
        // Past the serial and the white space after it, anything left counts as the state; "ABC
        // \r" has nothing left and fails the whole listing.
        while (at < line.size() && !is_space(line[at]))
            ++at;
        while (at < line.size() && is_space(line[at]))
            ++at;
        if (at == line.size())
            return false; // a serial without a state
    }
    return true;
}

std::optional<DeviceRecord::State> device_state_in_refusal(QStringView message) {
    using State = DeviceRecord::State;
    const QStringView text = message.trimmed();
    if (text == u"device offline")
        return State::offline;
    // The serial between the quotes is not compared with anything; the caller knows which device
    // it asked about.
    if (text.startsWith(u"device '") && text.endsWith(u"' not found"))
        return State::offline;
    if (text.startsWith(u"device unauthorized"))
        return State::unauthorized;
    if (text == u"device still authorizing")
        return State::authorizing;
    if (text == u"device still connecting")
        return State::connecting;
    // Any other message says nothing about the state, and DeviceMonitor::on_answer() then handles
    // it as an ordinary failed command.
    return std::nullopt;
}

QString parse_screen_size(QStringView output) {
    static const QRegularExpression size(QStringLiteral("[0-9]+x[0-9]+"));
    // With "Physical size: 1080x2400" ahead of "Override size: 720x1600", the result is
    // "1080x2400".
    return size.match(output).captured();
}

std::optional<int> parse_battery_level(QStringView output) {
    // Unicode white space and digits, as the pattern "level:\s*(\d+)" means; digits that toInt cannot
    // read (another script's, or too many) give no value.
    static const QRegularExpression level(QStringLiteral("level:\\s*(\\d+)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = level.match(output);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // Group 1 holds the digits alone: "level: 85" gives 85. The range is not checked, so "level:
    // 250" gives 250.
    const int value = match.capturedView(1).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace lumivo
