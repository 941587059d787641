#include "mirror/OutputClassifier.h"

#include <initializer_list>

namespace lumivo {

namespace {

constexpr char16_t ESC = 0x1B;
constexpr char16_t BEL = 0x07;
constexpr char16_t CSI_8BIT = 0x9B;

bool in_range(char16_t c, char16_t low, char16_t high) {
    return c >= low && c <= high;
}

// Index just past a control sequence whose parameters start at `i` (ECMA-48: parameter bytes,
// intermediate bytes, one final byte); an unfinished one runs to the end of the line.
qsizetype skip_control_sequence(QStringView line, qsizetype i) {
    while (i < line.size() && in_range(line[i].unicode(), 0x30, 0x3F))
        ++i;
    while (i < line.size() && in_range(line[i].unicode(), 0x20, 0x2F))
        ++i;
    return i < line.size() ? i + 1 : i;
}

// Index just past a string command (OSC, DCS, SOS, PM, APC) whose body starts at `i`: it ends at the
// string terminator ESC \ or, as terminals also accept, at BEL.
qsizetype skip_command_string(QStringView line, qsizetype i) {
    while (i < line.size()) {
        if (line[i] == BEL)
            return i + 1;
        if (line[i] == ESC && i + 1 < line.size() && line[i + 1] == u'\\')
            return i + 2;
        ++i;
    }
    return i;
}

// Index just past the escape sequence that starts with ESC at `i`.
qsizetype skip_escape(QStringView line, qsizetype i) {
    ++i;
    if (i >= line.size())
        return i;
    const char16_t kind = line[i].unicode();
    if (kind == u'[')
        return skip_control_sequence(line, i + 1);
    if (kind == u']' || kind == u'P' || kind == u'X' || kind == u'^' || kind == u'_')
        return skip_command_string(line, i + 1);
    // Any other: intermediate bytes, then one final byte ("ESC ( B", "ESC 7", "ESC =").
    while (i < line.size() && in_range(line[i].unicode(), 0x20, 0x2F))
        ++i;
    return i < line.size() ? i + 1 : i;
}

bool contains_any(QStringView line, std::initializer_list<QStringView> words) {
    for (QStringView word : words) {
        if (line.contains(word, Qt::CaseSensitive))
            return true;
    }
    return false;
}

} // namespace

QString strip_terminal_sequences(QStringView line) {
    QString result;
    result.reserve(line.size());
    qsizetype i = 0;
    while (i < line.size()) {
        const char16_t c = line[i].unicode();
        if (c == ESC) {
            i = skip_escape(line, i);
        } else if (c == CSI_8BIT) {
            i = skip_control_sequence(line, i + 1);
        } else {
            result.append(line[i]);
            ++i;
        }
    }
    return result;
}

OutputClass classify_line(QStringView line) {
    const QString text = strip_terminal_sequences(line).trimmed();
    if (contains_any(text, {u"Installing", u"installing"}))
        return OutputClass::installing;
    if (contains_any(text, {u"Success", u"success"}))
        return OutputClass::success;
    if (contains_any(text, {u"Failure", u"failure", u"failed"}))
        return OutputClass::failure;
    return OutputClass::other;
}

} // namespace lumivo
