#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace lumivo {

// Top-left corner that centres a window of `size` on `screen`, each coordinate rounded down.
QPoint centred_position(const QRect& screen, QSize size);

// Finishes the dialog's pending layout and moves it to the middle of its owner's screen (the primary
// screen when it has no owner). Call it before show(): a dialog shown unplaced is centred on its owner.
void place_in_screen_centre(QWidget* dialog);

} // namespace lumivo
