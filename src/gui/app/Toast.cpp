#include "gui/app/Toast.h"

#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace lumivo {

namespace {
constexpr int MARGIN = 24;
constexpr int GAP = 6; // between stacked toasts
} // namespace

Toast::Toast(QWidget* window, const QString& message, QStringView color)
    : Toast(window, message, color, QString(), {}) {}

Toast::Toast(QWidget* window, const QString& message, QStringView color, const QString& button,
             std::function<void()> pressed)
    : QFrame(window) {
    setObjectName(QStringLiteral("toast"));
    setStyleSheet(QStringLiteral("#toast { background-color: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(BG_CARD, color));
    // A plain notice lets clicks through to what it covers; one with a button takes them.
    if (button.isEmpty())
        setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    QLabel* label = make_label(this, QStringLiteral("toastLabel"), message, pixel_font(13), color);
    label->setWordWrap(false);
    layout->addWidget(label);
    if (!button.isEmpty()) {
        auto* push = new QPushButton(button, this);
        push->setObjectName(QStringLiteral("toastButton"));
        push->setCursor(Qt::PointingHandCursor);
        layout->addWidget(push);
        connect(push, &QPushButton::clicked, this, [this, pressed] {
            if (pressed)
                pressed();
            hide();
            deleteLater();
        });
    }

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
    // Above every toast still showing that it would cover, each in turn: they only ever move up.
    QRect spot = base();
    for (bool moved = true; moved;) {
        moved = false;
        for (const Toast* other : window->findChildren<Toast*>(Qt::FindDirectChildrenOnly)) {
            if (other == this || other->isHidden() ||
                !other->geometry().adjusted(0, -GAP, 0, GAP).intersects(spot))
                continue;
            spot.moveBottom(other->geometry().top() - GAP - 1);
            moved = true;
        }
    }
    rise_ = base().top() - spot.top();
    place();
    window->installEventFilter(this);
    show();
    raise();

    QTimer::singleShot(button.isEmpty() ? TOAST_MS : ACTION_TOAST_MS, Qt::PreciseTimer, this, [this] {
        hide();
        deleteLater();
    });
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

QRect Toast::base() const {
    const QWidget* window = parentWidget();
    const int cx = qRound(window->width() * 0.5);
    const int cy = qRound(window->height() * 0.95);
    // A wrapped toast, taller than one line, stays inside the window.
    const int top =
        wrapped_ ? std::min(cy - height() / 2, window->height() - MARGIN - height()) : cy - height() / 2;
    return QRect(QPoint(cx - width() / 2, top), size());
}

void Toast::place() {
    move(base().topLeft() - QPoint(0, rise_));
}

} // namespace lumivo
