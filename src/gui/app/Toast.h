#pragma once

#include "gui/theme/Palette.h"

#include <QFrame>
#include <QStringView>

#include <functional>

namespace lumivo {

// A transient notice floating over the main window, its centre at 50 % of the width and 95 % of the
// height, above everything; its text is the label "toastLabel". Each toast removes itself TOAST_MS
// after its creation. Toasts are neither queued nor merged: one made while others show goes just above
// them, never over them, and keeps that place (relative to the window's foot) for its life.
class Toast : public QFrame {
    Q_OBJECT
public:
    static constexpr int TOAST_MS = 3000;

    // A toast with a button ("toastButton") stays this long, so that there is time to press it.
    static constexpr int ACTION_TOAST_MS = 8000;

    Toast(QWidget* window, const QString& message, QStringView color = TEXT_SECONDARY);
    // With one button beside the text: `pressed` runs when it is pressed, and the toast goes.
    Toast(QWidget* window, const QString& message, QStringView color, const QString& button,
          std::function<void()> pressed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the toast stands with nothing else showing.
    QRect base() const;
    void place();
    bool wrapped_ = false;
    int rise_ = 0; // above base(), to clear the toasts that showed when it came
};

} // namespace lumivo
