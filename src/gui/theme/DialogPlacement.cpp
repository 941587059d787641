#include "gui/theme/DialogPlacement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace lumivo {

namespace {

int floor_half(int value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

} // namespace

QPoint centred_position(const QRect& screen, QSize size) {
    return {screen.x() + floor_half(screen.width() - size.width()),
            screen.y() + floor_half(screen.height() - size.height())};
}

void place_in_screen_centre(QWidget* dialog) {
    if (QLayout* layout = dialog->layout())
        layout->activate();
    QScreen* screen = dialog->parentWidget() ? dialog->parentWidget()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    dialog->move(centred_position(screen->geometry(), dialog->size()));
}

} // namespace lumivo
