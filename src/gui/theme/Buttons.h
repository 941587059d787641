#pragma once

#include <QSize>
#include <QString>
#include <QStringView>

class QFont;
class QPushButton;
class QWidget;

namespace lumivo {

// Push buttons in the program's look: a fixed size, the pointing hand, corners of 6 px, colours from
// a style sheet of their own (by object name, so that it reaches no other widget).

// Filled: `color` behind the text, `hover` under the pointer, the text in `text_color`, no border.
QPushButton* make_filled_button(QWidget* parent, const QString& object_name, const QString& text, QSize size,
                                const QFont& font, QStringView color, QStringView hover,
                                QStringView text_color);

// Outlined: transparent inside a 1-px border in BORDER, the text in TEXT_SECONDARY, BG_CARD_HOVER under
// the pointer, and the border in ACCENT_DIM while the button has the keyboard focus.
QPushButton* make_outlined_button(QWidget* parent, const QString& object_name, const QString& text,
                                  QSize size, const QFont& font);

} // namespace lumivo
