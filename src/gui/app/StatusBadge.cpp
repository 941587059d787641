#include "gui/app/StatusBadge.h"

#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace lumivo {

StatusBadge::StatusBadge(QWidget* parent, const QString& text, QStringView color) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    dot = new QFrame(this);
    dot->setObjectName(QStringLiteral("badgeDot"));
    dot->setFixedSize(8, 8);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addSpacing(6);

    label = make_label(this, QStringLiteral("badgeLabel"), QString(), pixel_font(12), TEXT_SECONDARY);
    row->addWidget(label, 0, Qt::AlignVCenter);

    update_status(text, color);
}

void StatusBadge::update_status(const QString& text, QStringView color) {
    set_plain_text(label, text);
    set_dot_color(color);
}

void StatusBadge::set_dot_color(QStringView color) {
    dot->setStyleSheet(QStringLiteral("#badgeDot { background-color: %1; border-radius: 4px; }").arg(color));
}

} // namespace lumivo
