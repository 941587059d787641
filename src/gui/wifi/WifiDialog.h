#pragma once

#include "core/controller/LumivoController.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace lumivo {

class QrCodeView;

// "Add Wi-Fi Device": the three ways (pair with a QR code, pair with a code, connect by address), each
// with a line that says where the setting is on the phone, the progress in words, and the nearby phones
// the adb server has found, with the network addresses it holds offline. While it is open the nearby
// list is followed; once it closes nothing more is asked, and the QR code and a typed code are gone.
// Every action is reachable by Tab and Enter: a field's Enter presses its way's button, and Enter on a
// nearby phone connects it (or offers its pairing address, or disconnects an offline address). The
// offline network addresses the server holds are listed on every server version; on a server that
// cannot pair, the pairing ways show disabled and the QR code's place is given back. A connect under
// way can be cancelled; one that leaves its address offline offers to disconnect it.
class WifiDialog : public QDialog {
    Q_OBJECT
public:
    WifiDialog(LumivoController* controller, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* build_qr_way();
    QWidget* build_code_way();
    QWidget* build_address_way();
    void build_nearby();
    void fit_height();
    void show_qr();
    void pair_with_code();
    void connect_by_address();
    void show_support(WifiLink::Support support);
    void show_progress(const WifiProgress& progress);
    void show_nearby(const QList<NearbyService>& services, const QStringList& offline);
    void on_nearby_activated(int row);
    void say(const QString& text, bool failure);
    // The focus leaves a way that was disabled for the address field.
    void keep_focus();
    void update_offline_offer();

    LumivoController* controller_;
    QrCodeView* qr_ = nullptr;
    QPushButton* qr_button_ = nullptr;
    QLineEdit* pair_address_ = nullptr;
    QLineEdit* pair_code_ = nullptr;
    QPushButton* pair_button_ = nullptr;
    QLineEdit* address_ = nullptr;
    QPushButton* connect_button_ = nullptr;
    QLabel* support_label_ = nullptr;
    QLabel* progress_label_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QPushButton* disconnect_button_ = nullptr; // the offline address a failed connect left
    QString failed_address_;
    QStringList offline_;
    QListWidget* nearby_ = nullptr;
};

} // namespace lumivo
