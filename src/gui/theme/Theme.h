#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QApplication;
class QLabel;
class QWidget;

namespace lumivo {

// The program's dark look: Fusion with a dark palette of our own, which supplies everything the
// program does not set itself (default text colour, selection, the scrollbar's track, frames), among
// it the BG_DARK background of the main window and of every dialog.
void apply_dark_theme();

// "Segoe UI" on Windows, "SF Pro Display" elsewhere: the title and the device names.
QString title_font_family();

// A font in the default family (or the title family) at a pixel size.
QFont pixel_font(int pixel_size, bool bold = false, bool title_family = false);

// Emoji glyphs come out in colour only when a colour-emoji family is asked for first: the host's own
// ("Segoe UI Emoji" on Windows, "Apple Color Emoji" on macOS, "Noto Color Emoji" elsewhere), then the others.
QStringList emoji_font_families();
QFont emoji_font(int pixel_size, bool bold = false);

// Text that came from outside (a device, a server, an error) is never read as rich text.
void set_plain_text(QLabel* label, const QString& text);

inline QColor qcolor(QStringView hex) {
    return QColor::fromString(hex);
}

// Sets a widget's text colour through its palette. Cheaper than a style sheet, which Qt parses and
// matches for every widget it is set on (and for every widget below one that has a sheet).
void set_text_color(QWidget* widget, QStringView color);

// A label named `object_name` showing `text` as plain text, in `font` and `color`. It fills no
// background of its own, so whatever is behind it shows through.
QLabel* make_label(QWidget* parent, const QString& object_name, const QString& text, const QFont& font,
                   QStringView color);
// Names a label built otherwise (an EmojiLabel) and sets its font and colour.
QLabel* style_label(QLabel* label, const QString& object_name, const QFont& font, QStringView color);

} // namespace lumivo
