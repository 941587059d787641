#pragma once

#include "core/tools/ToolEnvironment.h"

#include <QString>
#include <QStringList>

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

} // namespace lumivo
