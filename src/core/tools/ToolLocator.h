#pragma once

#include <QString>

#include <optional>

namespace lumivo {

// Where adb and scrcpy lie, for the host in force (see tool_search): under the tools folder, and on
// Linux, when a tool is not there, on the program's PATH. Both give the full path, or no value when
// the tool is not found (and always no value on a system other than Windows, macOS or Linux).
std::optional<QString> find_bundled_adb();
std::optional<QString> find_bundled_scrcpy();

// Adds execute for owner, group and others when the owner may not execute `path` (links followed).
// Returns false when the mode could not be read or changed; the tool still counts as found then.
bool make_executable(const QString& path);

} // namespace lumivo
