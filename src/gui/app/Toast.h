#pragma once

#include "gui/theme/Palette.h"

#include <QFrame>
#include <QStringView>

namespace lumivo {

// A transient notice floating over the main window, its centre at 50 % of the width and 95 % of the
// height, above everything; its text is the label "toastLabel". Each toast removes itself TOAST_MS
// after its creation.
class Toast : public QFrame {
    Q_OBJECT
public:
    static constexpr int TOAST_MS = 3000;

    Toast(QWidget* window, const QString& message, QStringView color = TEXT_SECONDARY);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    bool wrapped_ = false;
};

} // namespace lumivo
