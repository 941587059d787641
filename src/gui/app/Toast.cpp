#include "gui/app/Toast.h"

#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace lumivo {

namespace {
constexpr int MARGIN = 24;
} // namespace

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
    // A message wider than the window (an install's failure in adb's words) wraps inside it rather
    // than running off both edges.
    const int widest = window->width() - 2 * MARGIN;
    if (width() > widest) {
        wrapped_ = true;
        label->setWordWrap(true);
        setFixedWidth(widest);
        setFixedHeight(heightForWidth(widest) > 0 ? heightForWidth(widest) : layout->heightForWidth(widest));
    }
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
    // A wrapped toast, taller than one line, stays inside the window.
    const int top =
        wrapped_ ? std::min(cy - height() / 2, window->height() - MARGIN - height()) : cy - height() / 2;
    move(cx - width() / 2, top);
}

} // namespace lumivo
