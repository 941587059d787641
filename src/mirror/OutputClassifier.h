#pragma once

#include <QString>
#include <QStringView>

namespace lumivo {

// What one line of scrcpy's output says about an APK installation.
enum class OutputClass { installing, success, failure, other };

// The line without terminal escape sequences (colours, cursor moves, window titles): a line that
// reaches us through a terminal may carry them, and they must neither hide nor fake a word.
QString strip_terminal_sequences(QStringView line);

// Classifies one output line, stripped of escape sequences and of white space at its ends. Case
// matters and the first match wins: "Installing"/"installing", then "Success"/"success", then
// "Failure"/"failure"/"failed" (a capital "Failed" alone is not a failure).
OutputClass classify_line(QStringView line);

} // namespace lumivo
