#pragma once

#include <QString>
#include <QStringView>

namespace lumivo {

// What one line of scrcpy's output says about an APK installation.
enum class OutputClass { installing, success, failure, other };

// The line without terminal escape sequences (colours, cursor moves, window titles): a line that
// reaches us through a terminal may carry them, and they must neither hide nor fake a word. They are
// read as a terminal reads them: ESC starts a new sequence wherever it comes, CAN and SUB cancel the
// one under way, and the 8-bit introducers (CSI, OSC, DCS, SOS, PM, APC) act as their ESC forms do,
// a command string running up to BEL or a string terminator (ESC \ or U+009C).
QString strip_terminal_sequences(QStringView line);

// Classifies one output line, stripped of escape sequences and of white space at its ends. Case
// matters and the first match wins: "Installing"/"installing", then "Success"/"success", then
// "Failure"/"failure"/"failed" (a capital "Failed" alone is not a failure).
OutputClass classify_line(QStringView line);

} // namespace lumivo
