#pragma once

#include <QWidget>

class QLabel;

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

Q_SIGNALS:
    void refresh_clicked();
    void add_wifi_clicked();

private:
    void build_title_row();
    void build_status_row();
    void update_badges();

    LumivoController* controller_;
    StatusBadge* adb_badge_ = nullptr;
    StatusBadge* scrcpy_badge_ = nullptr;
    QLabel* count_label_ = nullptr;
};

} // namespace lumivo
