#include "app/Toast.h"

#include "theme/Palette.h"
#include "theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace lumivo {

Toast::Toast(QWidget* window, const QString& message, QStringView color) : QFrame(window) {
    setObjectName(QStringLiteral("toast"));
    setStyleSheet(QStringLiteral("#toast { background-color: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(BG_CARD, color));
    setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    label_ = new QLabel(this);
    label_->setFont(pixel_font(13));
    label_->setStyleSheet(text_color_css(color));
    label_->setWordWrap(false);
    set_plain_text(label_, message);
    layout->addWidget(label_);

    adjustSize();
    place();
    window->installEventFilter(this);
    show();
    raise();

    QTimer::singleShot(TOAST_MS, Qt::PreciseTimer, this, [this] {
        hide();
        deleteLater();
    });
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void Toast::place() {
    const QWidget* window = parentWidget();
    const int cx = qRound(window->width() * 0.5);
    const int cy = qRound(window->height() * 0.95);
    move(cx - width() / 2, cy - height() / 2);
}

} // namespace lumivo
