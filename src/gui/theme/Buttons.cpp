#include "gui/theme/Buttons.h"

#include "gui/theme/Palette.h"

#include <QPushButton>

namespace lumivo {

namespace {

QPushButton* make_button(QWidget* parent, const QString& object_name, const QString& text, QSize size,
                         const QFont& font) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    button->setFixedSize(size);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QPushButton* make_filled_button(QWidget* parent, const QString& object_name, const QString& text, QSize size,
                                const QFont& font, QStringView color, QStringView hover,
                                QStringView text_color) {
    QPushButton* button = make_button(parent, object_name, text, size, font);
    button->setStyleSheet(
        QStringLiteral("#%1 { background-color: %2; color: %3; border: none; border-radius: 6px; }"
                       "#%1:hover { background-color: %4; }")
            .arg(object_name, color, text_color, hover));
    return button;
}

QPushButton* make_outlined_button(QWidget* parent, const QString& object_name, const QString& text,
                                  QSize size, const QFont& font) {
    QPushButton* button = make_button(parent, object_name, text, size, font);
    button->setStyleSheet(QStringLiteral("#%1 { background-color: transparent; border: 1px solid %2;"
                                         " border-radius: 6px; color: %3; }"
                                         "#%1:hover { background-color: %4; }"
                                         "#%1:focus { border-color: %5; }")
                              .arg(object_name, BORDER, TEXT_SECONDARY, BG_CARD_HOVER, ACCENT_DIM));
    return button;
}

} // namespace lumivo
