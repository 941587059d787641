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

    dot_ = new QFrame(this);
    dot_->setObjectName(QStringLiteral("badgeDot"));
    dot_->setFixedSize(8, 8);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addSpacing(6);

    label_ = make_label(this, QStringLiteral("badgeLabel"), QString(), pixel_font(12), TEXT_SECONDARY);
    row->addWidget(label_, 0, Qt::AlignVCenter);

    update_status(text, color);
}

void StatusBadge::update_status(const QString& text, QStringView color) {
    set_plain_text(label_, text);
    set_dot_color(color);
}

void StatusBadge::set_dot_color(QStringView color) {
    dot_->setStyleSheet(QStringLiteral("#badgeDot { background-color: %1; border-radius: 4px; }").arg(color));
}

} // namespace lumivo
