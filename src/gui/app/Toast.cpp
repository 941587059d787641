#include "gui/app/Toast.h"

#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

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
    QLabel* label = make_label(this, QStringLiteral("toastLabel"), message, pixel_font(13), color);
    label->setWordWrap(false);
    layout->addWidget(label);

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
