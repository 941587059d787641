#pragma once

#include <QString>
#include <QStringView>

namespace lumivo {

// What one line of scrcpy's output says.
enum class OutputClass {
    installing,      // scrcpy begins to install a file dropped on its window
    installed,       // scrcpy says the install succeeded
    install_failed,  // scrcpy says the install failed
    install_refused, // adb's own verdict on the install under way: the device refused the package
    error,           // any other error that scrcpy reports: the mirror's own
    other,
};

struct ClassifiedLine {
    OutputClass kind = OutputClass::other;
    QString message; // for `error`: scrcpy's words, without its log prefix

    bool operator==(const ClassifiedLine&) const = default;
};

// The line without terminal escape sequences (colours, cursor moves, window titles): a line that
// reaches us through a terminal may carry them, and they must neither hide nor fake a word. They are
// read as a terminal reads them: ESC starts a new sequence wherever it comes, CAN and SUB cancel the
// one under way, and the 8-bit introducers (CSI, OSC, DCS, SOS, PM, APC) act as their ESC forms do,
// a command string running up to BEL or a string terminator (ESC \ or U+009C).
QString strip_terminal_sequences(QStringView line);

// Classifies one output line, stripped of escape sequences and of white space at its ends, by the
// exact messages scrcpy writes about a file it installs (every version since installs came in, 1.2)
// and by its log level, never by a word found anywhere: a device name, a file name or an error can
// contain "success" or "failed".
ClassifiedLine classify_line(QStringView line);

} // namespace lumivo
