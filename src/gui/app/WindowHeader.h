#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace lumivo {

class LumivoController;
class StatusBadge;

inline const QString WINDOW_TITLE = QStringLiteral("Lumivo & APK Installer");

// The top of the main window: the title, the Add Wi-Fi Device button and the Refresh button
// ("titleLabel", "addWifiButton", "refreshButton"), and below
// them the tools' badges ("adbBadge", "scrcpyBadge"), which follow the controller, the version
// ("versionLabel") and the number of devices listed ("deviceCountLabel").
class WindowHeader : public QWidget {
    Q_OBJECT
public:
    WindowHeader(LumivoController* controller, QWidget* parent);

    // The count of the list shown: empty for none.
    void show_count(int count);
    // The Refresh button is at work from a press (or F5, Ctrl+R) until the server has answered.
    bool is_refresh_busy() const { return refresh_busy_; }

Q_SIGNALS:
    void refresh_clicked();
    void add_wifi_clicked();

private:
    void build_title_row();
    void build_status_row();
    void update_badges();
    void start_refresh();
    void set_refresh_busy(bool busy);

    LumivoController* controller_;
    StatusBadge* adb_badge_ = nullptr;
    StatusBadge* scrcpy_badge_ = nullptr;
    QLabel* count_label_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    bool refresh_busy_ = false;
};

} // namespace lumivo
