#include "gui/theme/Theme.h"

#include "core/tools/Host.h"
#include "gui/theme/Palette.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

namespace lumivo {

void apply_dark_theme() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    p.setColor(QPalette::Window, qcolor(BG_DARK));
    p.setColor(QPalette::WindowText, qcolor(TEXT_PRIMARY));
    p.setColor(QPalette::Base, qcolor(BG_CARD));
    p.setColor(QPalette::AlternateBase, qcolor(BG_CARD_HOVER));
    p.setColor(QPalette::Text, qcolor(TEXT_PRIMARY));
    p.setColor(QPalette::Button, qcolor(BG_CARD));
    p.setColor(QPalette::ButtonText, qcolor(TEXT_PRIMARY));
    p.setColor(QPalette::BrightText, qcolor(RED));
    p.setColor(QPalette::Highlight, qcolor(ACCENT_DIM));
    p.setColor(QPalette::HighlightedText, qcolor(BG_DARK));
    p.setColor(QPalette::ToolTipBase, qcolor(BG_CARD));
    p.setColor(QPalette::ToolTipText, qcolor(TEXT_PRIMARY));
    p.setColor(QPalette::PlaceholderText, qcolor(TEXT_MUTED));
    p.setColor(QPalette::Link, qcolor(ACCENT));
    p.setColor(QPalette::Mid, qcolor(BORDER));
    p.setColor(QPalette::Dark, qcolor(BG_DARK));
    p.setColor(QPalette::Shadow, qcolor(BG_DARK));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, qcolor(TEXT_MUTED));
    QApplication::setPalette(p);
}

QString title_font_family() {
    return host().is_windows() ? QStringLiteral("Segoe UI") : QStringLiteral("SF Pro Display");
}

QFont pixel_font(int pixel_size, bool bold, bool title_family) {
    QFont f = QApplication::font();
    if (title_family)
        f.setFamilies({title_font_family(), f.family()});
    f.setPixelSize(pixel_size);
    f.setBold(bold);
    return f;
}

QStringList emoji_font_families() {
    const QString windows = QStringLiteral("Segoe UI Emoji");
    const QString darwin = QStringLiteral("Apple Color Emoji");
    const QString other = QStringLiteral("Noto Color Emoji");
    const Host h = host();
    if (h.is_windows())
        return {windows, darwin, other};
    if (h.is_darwin())
        return {darwin, windows, other};
    return {other, darwin, windows};
}

QFont emoji_font(int pixel_size, bool bold) {
    QFont f = pixel_font(pixel_size, bold);
    f.setFamilies(emoji_font_families() << QApplication::font().family());
    return f;
}

void set_plain_text(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void set_text_color(QWidget* widget, QStringView color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, qcolor(color));
    palette.setColor(QPalette::Text, qcolor(color));
    widget->setPalette(palette);
}

QLabel* style_label(QLabel* label, const QString& object_name, const QFont& font, QStringView color) {
    label->setObjectName(object_name);
    label->setFont(font);
    set_text_color(label, color);
    return label;
}

QLabel* make_label(QWidget* parent, const QString& object_name, const QString& text, const QFont& font,
                   QStringView color) {
    auto* label = new QLabel(parent);
    set_plain_text(label, text);
    return style_label(label, object_name, font, color);
}

} // namespace lumivo
