#pragma once

#include <QDialog>

namespace lumivo {

// The installation result popup ("installIcon", "installMessage", "okButton"): modal, owned by the main
// window and above it, fixed at 280 × 120 in the middle of the screen. Its OK button and the window manager's
// close both destroy it; nothing else keeps it. Several may be open at once, the newest holding the modal
// grab.
class InstallPopup : public QDialog {
    Q_OBJECT
public:
    static constexpr int WIDTH = 280;
    static constexpr int HEIGHT = 120;

    InstallPopup(QWidget* owner, bool success);

    // Creates, places and shows a popup, and returns at once (show(), not exec()).
    static InstallPopup* open(QWidget* owner, bool success);
};

} // namespace lumivo
