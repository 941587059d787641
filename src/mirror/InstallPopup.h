#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>

class QLabel;
class QPushButton;

namespace lumivo {

// The installation result popup: modal, owned by the main window and above it, fixed at 280 × 120 in
// the middle of the screen. Its OK button and the window manager's close both destroy it; nothing
// else keeps it. Several may be open at once, the newest holding the modal grab.
class InstallPopup : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 280;
    static constexpr int HEIGHT = 120;

    InstallPopup(QWidget* owner, bool success);

    // Creates, places and shows a popup, and returns at once (show(), not exec()).
    static InstallPopup* open(QWidget* owner, bool success);

    // Top-left corner for a screen of this size: ((W − 280) / 2, (H − 120) / 2), each rounded down.
    static QPoint centred_position(QSize screen);

    QLabel* icon_label() const { return icon_; }
    QLabel* message_label() const { return message_; }
    QPushButton* ok_button() const { return ok_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace lumivo
