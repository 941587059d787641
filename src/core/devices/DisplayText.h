#pragma once

#include <QString>
#include <QStringView>

namespace lumivo {

// The longest text of a device (a model name, a serial) that the window shows.
inline constexpr qsizetype DISPLAY_TEXT_LIMIT = 256;

// Text that a device, the adb server or scrcpy chose, made fit to show on one line as plain text:
// control characters become marks in the caret form that terminals use (^[ for ESC, ^@ … ^_, ^? for
// DEL, and ^[ with one character for a C1 control: U+009B shows as ^[[), a line or paragraph
// separator becomes ↵, and text whose marks would be longer than `limit` characters is cut at a
// whole character and ends with "…" at that length. A phone can report anything as its model: escape
// sequences, line breaks, megabytes. What comes out is unchanged when it goes through again.
QString one_line_for_display(QStringView text, qsizetype limit = DISPLAY_TEXT_LIMIT);

} // namespace lumivo
