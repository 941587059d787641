#pragma once

#include <QString>
#include <QStringView>

namespace lumivo {

// The longest text of a device (a model name, a serial) that the window shows.
inline constexpr qsizetype DISPLAY_TEXT_LIMIT = 256;

// Text that a device or the adb server chose, made fit to show on one line: control characters become
// visible marks (U+2400's control pictures; a C1 control becomes U+FFFD), and text longer than
// `limit` characters ends with "…" at that length. A phone can report anything as its model: escape
// sequences, line breaks, megabytes.
QString one_line_for_display(QStringView text, qsizetype limit = DISPLAY_TEXT_LIMIT);

} // namespace lumivo
