#include "core/mirror/OutputClassifier.h"

#include <QRegularExpression>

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

// One line of scrcpy's own log: "LEVEL: message". SDL printed them so for scrcpy until scrcpy came to
// print them itself, in the same form; on macOS, SDL wrote them through NSLog, which puts a header of
// its own in front ("2019-06-30 10:00:00.123 scrcpy[1234:56789] INFO: ..."). Lines without a level are
// not scrcpy's: they come from its server ("[server] ERROR: ...") or from the adb commands it runs,
// which write to the same terminal.
struct LogLine {
    QStringView level;
    QStringView message;
};

std::optional<LogLine> log_line(QStringView text) {
    static const QRegularExpression nslog_header(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+ [^\[\]]+\[\d+:[0-9a-fA-F]+\] )"));
    const QRegularExpressionMatch header = nslog_header.match(text);
    if (header.hasMatch())
        text = text.sliced(header.capturedLength());
    for (QStringView level : {u"VERBOSE", u"DEBUG", u"INFO", u"WARN", u"ERROR", u"CRITICAL"}) {
        if (text.startsWith(level) && text.sliced(level.size()).startsWith(u": "))
            return LogLine{level, text.sliced(level.size() + 2)};
    }
    return std::nullopt;
}

// "<prefix><file><suffix>", with a file name that is not empty.
bool about_a_file(QStringView message, QStringView prefix, QStringView suffix) {
    return message.size() > prefix.size() + suffix.size() && message.startsWith(prefix) &&
           message.endsWith(suffix);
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

ClassifiedLine classify_line(QStringView line) {
    const QString text = strip_terminal_sequences(line).trimmed();
    const std::optional<LogLine> log = log_line(text);
    if (!log) {
        // adb's verdict, on the terminal scrcpy shares with it. With a device older than Android 7
        // (no shell protocol, "Performing Push Install") adb cannot learn how the install ended and
        // exits with success although the device refused the package; scrcpy then says
        // "successfully installed". This line is the truth.
        if (text.startsWith(u"Failure [") || text.startsWith(u"adb: failed to install "))
            return {OutputClass::install_refused, {}};
        return {};
    }
    // scrcpy's messages about a file it installs, the same in installer.c (1.2), file_handler.c
    // (from 1.3) and file_pusher.c (its later name, to this day), but for 1.2's success.
    if (log->level == u"INFO") {
        if (about_a_file(log->message, u"Installing ", u"..."))
            return {OutputClass::installing, {}};
        if (about_a_file(log->message, {}, u" successfully installed") ||
            about_a_file(log->message, {}, u" installed successfully")) // 1.2
            return {OutputClass::installed, {}};
        return {};
    }
    if (log->level != u"ERROR" && log->level != u"CRITICAL")
        return {};
    if (about_a_file(log->message, u"Failed to install ", {}))
        return {OutputClass::install_failed, {}};
    // How the adb command of an install ended; "Failed to install" follows.
    if (log->message.startsWith(u"\"adb install\" ") || log->message == u"Could not execute \"adb install\"")
        return {};
    return {OutputClass::error, log->message.toString()};
}

} // namespace lumivo
