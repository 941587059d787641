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
// Bidirectional controls (U+202A…U+202E, U+2066…U+2069, U+200E, U+200F, U+061C) show as "<U+202E>":
// unmarked, a model's U+202E would turn the rest of its line, and the rows beside it, around.
QString one_line_for_display(QStringView text, qsizetype limit = DISPLAY_TEXT_LIMIT);

// `text` cut to at most `bytes` bytes in UTF-8, never inside a character: names on disk are bounded in
// bytes, not characters.
QString cut_to_utf8(QStringView text, qsizetype bytes);

// Whether `c` is one of the bidirectional controls above.
bool is_bidi_control(char32_t c);

} // namespace lumivo
