#include "core/tools/WindowsCommandLine.h"

#include <algorithm>

namespace lumivo {

namespace {

bool needs_quotes(const QString& argument) {
    if (argument.isEmpty())
        return true;
    return std::any_of(argument.cbegin(), argument.cend(), [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'"';
    });
}

// Windows compares names after upper-casing each UTF-16 unit (RtlCompareUnicodeString), which puts
// "_" after the letters; a case-folding compare would put it before them.
bool name_less(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).toUpper().unicode();
        const char16_t y = b.at(i).toUpper().unicode();
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

} // namespace

QString windows_quote_argument(const QString& argument) {
    if (!needs_quotes(argument))
        return argument;
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: double them there, keep them elsewhere.
        if (c == u'"') {
            quoted += QString(backslashes * 2 + 1, u'\\');
        } else {
            quoted += QString(backslashes, u'\\');
        }
        quoted += c;
        backslashes = 0;
    }
    quoted += QString(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

QString windows_command_line(const QStringList& arguments) {
    if (arguments.isEmpty())
        return QString();
    // The program name is split by simpler rules (no escapes): quotes around it are enough.
    const QString& program = arguments.first();
    QString line = needs_quotes(program) ? u'"' + program + u'"' : program;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        line += u' ' + windows_quote_argument(arguments.at(i));
    return line;
}

QString windows_environment_block(const Environment& environment) {
    QStringList names = environment.keys();
    std::stable_sort(names.begin(), names.end(), name_less);
    QString block;
    for (const QString& name : names) {
        block += name + u'=' + environment.value(name);
        block += QChar(u'\0');
    }
    if (block.isEmpty())
        block += QChar(u'\0'); // an empty block still needs its two terminating nulls
    block += QChar(u'\0');
    return block;
}

WindowsStart windows_start(const ProcessSetup& setup) {
    // CREATE_UNICODE_ENVIRONMENT and CREATE_NO_WINDOW: this file does without windows.h, so that it is
    // tested everywhere.
    constexpr std::uint32_t unicode_environment = 0x00000400;
    constexpr std::uint32_t no_window = 0x08000000;
    WindowsStart start;
    start.command_line = windows_command_line(setup.arguments);
    if (setup.environment) {
        start.environment_block = windows_environment_block(*setup.environment);
        start.creation_flags |= unicode_environment;
    }
    if (setup.hide_console_window)
        start.creation_flags |= no_window;
    return start;
}

} // namespace lumivo
