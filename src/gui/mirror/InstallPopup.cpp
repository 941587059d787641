#include "gui/mirror/InstallPopup.h"

#include "gui/mirror/MirrorFeedback.h"
#include "gui/theme/Buttons.h"
#include "gui/theme/DialogPlacement.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumivo {

InstallPopup::InstallPopup(QWidget* owner, bool success) : QDialog(owner) {
    const QStringView color = install_result_color(success);
    setObjectName(QStringLiteral("installPopup"));
    setWindowTitle(QStringLiteral("Installation Completed"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(WIDTH, HEIGHT);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* row = new QWidget(this);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 25, 0, 15);
    row_layout->setSpacing(0);
    QLabel* icon = make_label(row, QStringLiteral("installIcon"),
                              success ? QStringLiteral("\u2713") : QStringLiteral("\u2717"),
                              pixel_font(24, true), color);
    row_layout->addWidget(icon);
    row_layout->addSpacing(8);
    QLabel* message = make_label(row, QStringLiteral("installMessage"), install_result_text(success),
                                 pixel_font(18, true), color);
    row_layout->addWidget(message);
    layout->addWidget(row, 0, Qt::AlignHCenter);

    QPushButton* ok = make_filled_button(
        this, QStringLiteral("okButton"), QStringLiteral("OK"), QSize(100, 32), pixel_font(13, true), color,
        success ? ACCENT_DIM : FAILURE_HOVER, success ? BG_DARK : TEXT_PRIMARY);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

InstallPopup* InstallPopup::open(QWidget* owner, bool success) {
    auto* popup = new InstallPopup(owner, success);
    place_in_screen_centre(popup);
    popup->show();
    return popup;
}

} // namespace lumivo
