/*
 * Builds a small result dialog whose mark, wording and colours follow one success flag, and places
 * it by hand in the middle of a screen. The static opener creates it on the heap, moves it and
 * then shows it, so it never appears elsewhere first. It deletes itself on close, so a caller may
 * use the returned pointer only until then.
 */
#include "mirror/InstallPopup.h"

#include "theme/Palette.h"
#include "theme/Theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace lumivo {

namespace {

// Integer division would round towards zero, which differs for a negative odd value: a screen 101
// high gives 101 - 120 = -19, and so -10 here instead of -9.
int half_rounded_down(int value) {
    return static_cast<int>(std::floor(value / 2.0));
}

} // namespace

InstallPopup::InstallPopup(QWidget* owner, bool success) : QDialog(owner) {
    const QStringView color = success ? ACCENT : RED;
    setObjectName(QStringLiteral("installPopup"));
    setWindowTitle(QStringLiteral("Installation Completed"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Has to be set before the popup is shown, as Qt ignores a change of modality on a visible
    // window.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(WIDTH, HEIGHT);
    QPalette background = palette();
    background.setColor(QPalette::Window, qcolor(BG_DARK));
    setPalette(background);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* row = new QWidget(this);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 25, 0, 15);
    row_layout->setSpacing(0);
    icon_ = new QLabel(success ? QStringLiteral("\u2713") : QStringLiteral("\u2717"), row);
    icon_->setFont(pixel_font(24, true));
    icon_->setStyleSheet(text_color_css(color));
    row_layout->addWidget(icon_);
    row_layout->addSpacing(8);
    message_ = new QLabel(success ? QStringLiteral("Success!") : QStringLiteral("Failed!"), row);
    message_->setFont(pixel_font(18, true));
    message_->setStyleSheet(text_color_css(color));
    row_layout->addWidget(message_);
    // The alignment keeps the row at its natural width, so mark and word are centred as a pair.
    layout->addWidget(row, 0, Qt::AlignHCenter);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("okButton"));
    ok_->setFixedSize(100, 32);
    ok_->setFont(pixel_font(13, true));
    ok_->setCursor(Qt::PointingHandCursor);
    ok_->setStyleSheet(
        QStringLiteral("#okButton { background-color: %1; color: %2; border: none;"
                       " border-radius: 6px; }"
                       "#okButton:hover { background-color: %3; }")
            .arg(color, success ? BG_DARK : TEXT_PRIMARY, success ? ACCENT_DIM : FAILURE_HOVER));
    connect(ok_, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(ok_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

InstallPopup* InstallPopup::open(QWidget* owner, bool success) {
    auto* popup = new InstallPopup(owner, success);
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    // The corner is relative to the screen, so its origin is added: a 1920 × 1080 screen at (1920,
    // 0) gives (1920 + 820, 480) = (2740, 480). With no screen the area is empty and the result is
    // (-140, -60).
    popup->move(area.topLeft() + centred_position(area.size()));
    popup->show();
    return popup;
}

QPoint InstallPopup::centred_position(QSize screen) {
    return {half_rounded_down(screen.width() - WIDTH), half_rounded_down(screen.height() - HEIGHT)};
}

} // namespace lumivo
