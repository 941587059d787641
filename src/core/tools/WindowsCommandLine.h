#pragma once

#include "core/tools/ProcessSetup.h"
#include "core/tools/ToolEnvironment.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace lumivo {

// Windows passes a child one command line, which the child's C runtime splits again by the rules of
// CommandLineToArgvW. These write arguments so that the split gives them back exactly; plain text,
// so that they are tested on every platform.

// The program (arguments[0], a path, which cannot contain '"') and each argument, quoted where needed.
QString windows_command_line(const QStringList& arguments);

// One argument after the first, quoted where needed.
QString windows_quote_argument(const QString& argument);

// "NAME=value\0" for each variable, sorted by name as Windows wants it (ordinal, upper-cased), and a
// final "\0"; for CreateProcessW with CREATE_UNICODE_ENVIRONMENT.
QString windows_environment_block(const Environment& environment);

// What CreateProcessW gets for a setup: the command line, the environment block (none: ours) and the
// creation flags that the setup asks for.
struct WindowsStart {
    QString command_line;
    std::optional<QString> environment_block;
    std::uint32_t creation_flags = 0;
};
WindowsStart windows_start(const ProcessSetup& setup);

} // namespace lumivo
