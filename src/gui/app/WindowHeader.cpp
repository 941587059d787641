#include "gui/app/WindowHeader.h"

#include "core/controller/LumivoController.h"
#include "core/update/Version.h"
#include "gui/app/StatusBadge.h"
#include "gui/theme/Buttons.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumivo {

WindowHeader::WindowHeader(LumivoController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build_title_row();
    column->addSpacing(12);
    build_status_row();
    connect(controller_, &LumivoController::tools_changed, this, &WindowHeader::update_badges);
}

void WindowHeader::build_title_row() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(make_label(this, QStringLiteral("titleLabel"), WINDOW_TITLE, pixel_font(26, true, true),
                              TEXT_PRIMARY),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
    // An icon alone, so that the title row still fits the window's 580 px; its name says the rest.
    QPushButton* wifi = make_outlined_button(this, QStringLiteral("addWifiButton"), QStringLiteral("+ Wi-Fi"),
                                             QSize(72, 32), pixel_font(12));
    const QString wifi_name = QStringLiteral("Add Wi-Fi Device\u2026 (Ctrl+N)");
    wifi->setAccessibleName(wifi_name);
    wifi->setToolTip(wifi_name);
    connect(wifi, &QPushButton::clicked, this, &WindowHeader::add_wifi_clicked);
    row->addWidget(wifi, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    QPushButton* refresh =
        make_outlined_button(this, QStringLiteral("refreshButton"), QStringLiteral("\u27F3  Refresh"),
                             QSize(90, 32), pixel_font(12));
    connect(refresh, &QPushButton::clicked, this, &WindowHeader::refresh_clicked);
    row->addWidget(refresh, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void WindowHeader::build_status_row() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    adb_badge_ = new StatusBadge(this, QStringLiteral("ADB"), TEXT_MUTED);
    adb_badge_->setObjectName(QStringLiteral("adbBadge"));
    row->addWidget(adb_badge_, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    scrcpy_badge_ = new StatusBadge(this, QStringLiteral("scrcpy"), TEXT_MUTED);
    scrcpy_badge_->setObjectName(QStringLiteral("scrcpyBadge"));
    row->addWidget(scrcpy_badge_, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    row->addStretch(1);
    row->addWidget(make_label(this, QStringLiteral("versionLabel"), QStringLiteral("v") + VERSION,
                              pixel_font(11), TEXT_MUTED),
                   0, Qt::AlignVCenter);
    row->addSpacing(16);
    count_label_ =
        make_label(this, QStringLiteral("deviceCountLabel"), QString(), pixel_font(12), TEXT_MUTED);
    row->addWidget(count_label_, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    update_badges();
}

void WindowHeader::update_badges() {
    const auto& adb_path = controller_->adb_path();
    const auto& scrcpy_path = controller_->scrcpy_path();
    const bool adb = adb_path && !adb_path->isEmpty();
    const bool scrcpy = scrcpy_path && !scrcpy_path->isEmpty();
    adb_badge_->update_status(adb ? QStringLiteral("ADB \u2713") : QStringLiteral("ADB \u2717"),
                              adb ? ACCENT : RED);
    scrcpy_badge_->update_status(scrcpy ? QStringLiteral("scrcpy \u2713") : QStringLiteral("scrcpy \u2717"),
                                 scrcpy ? ACCENT : RED);
}

void WindowHeader::show_count(int count) {
    if (count == 0) {
        count_label_->setText(QString());
        return;
    }
    count_label_->setText(count == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(count));
    set_text_color(count_label_, ACCENT);
}

} // namespace lumivo
