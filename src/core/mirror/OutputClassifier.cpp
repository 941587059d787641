#include "core/mirror/OutputClassifier.h"

#include <initializer_list>
#include <optional>

namespace lumivo {

namespace {

constexpr char16_t BEL = 0x07;
constexpr char16_t CAN = 0x18;
constexpr char16_t SUB = 0x1A;
constexpr char16_t ESC = 0x1B;
constexpr char16_t DEL = 0x7F;
constexpr char16_t DCS_8BIT = 0x90;
constexpr char16_t SOS_8BIT = 0x98;
constexpr char16_t CSI_8BIT = 0x9B;
constexpr char16_t OSC_8BIT = 0x9D;
constexpr char16_t PM_8BIT = 0x9E;
constexpr char16_t APC_8BIT = 0x9F;

bool in_range(char16_t c, char16_t low, char16_t high) {
    return c >= low && c <= high;
}

// Where a terminal's parser stands (ECMA-48, as DEC terminals and xterm read it): in text, after ESC,
// inside a control sequence (CSI), or inside a command string (OSC, DCS, SOS, PM, APC).
enum class State { text, escape, control_sequence, command_string };

// The state that `c` opens wherever the parser stands: ESC and the 8-bit introducers begin a new
// sequence, and the one under way, if any, is dropped.
std::optional<State> opened_by(char16_t c) {
    switch (c) {
    case ESC:
        return State::escape;
    case CSI_8BIT:
        return State::control_sequence;
    case DCS_8BIT:
    case SOS_8BIT:
    case OSC_8BIT:
    case PM_8BIT:
    case APC_8BIT:
        return State::command_string;
    default:
        return std::nullopt;
    }
}

// Reads one character inside a sequence: the state after it, and whether the character still
// reaches the screen (a C0 control inside an escape or control sequence acts as it would outside).
State inside_sequence(State state, char16_t c, bool* shown) {
    *shown = false;
    // CAN and SUB cancel any sequence; any other C1 control ends it too (ST, the string terminator).
    if (c == CAN || c == SUB || in_range(c, 0x80, 0x9F))
        return State::text;
    if (state == State::command_string)
        return c == BEL ? State::text : state;
    if (c < 0x20) {
        *shown = true;
        return state;
    }
    if (c == DEL)
        return state;
    if (state == State::control_sequence)
        // Parameter and intermediate bytes, then one final byte.
        return in_range(c, 0x20, 0x3F) ? state : State::text;
    // After ESC: "[" and the string introducers open theirs; intermediate bytes, then one final
    // byte, make any other escape sequence ("ESC ( B", "ESC 7", and "ESC \", the string terminator).
    if (c == u'[')
        return State::control_sequence;
    if (c == u']' || c == u'P' || c == u'X' || c == u'^' || c == u'_')
        return State::command_string;
    return in_range(c, 0x20, 0x2F) ? state : State::text;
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
    State state = State::text;
    for (const QChar character : line) {
        const char16_t c = character.unicode();
        if (const std::optional<State> opened = opened_by(c)) {
            state = *opened;
        } else if (state == State::text) {
            result.append(character);
        } else {
            bool shown = false;
            state = inside_sequence(state, c, &shown);
            if (shown)
                result.append(character);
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
