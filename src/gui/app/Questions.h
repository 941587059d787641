#pragma once

#include "core/devices/DeviceRecord.h"

#include <QObject>
#include <QStringList>

class QWidget;

namespace lumivo {

class LumivoController;
struct ServerRestartQuestion;

// The window's questions and file dialog, window-modal over `window`, each answered once:
// - whether to mirror although scrcpy's adb restarts the running server ("restartServerDialog", with
//   "mirrorAnywayButton"), asked when the controller says so and answered to it;
// - which APKs go to a device ("installFileDialog");
// - which files go to a device's Download folder ("sendFileDialog"), handed on through send_chosen;
// - whether files dropped beside the cards go to every ready device ("installEverywhereDialog", with
//   "installEverywhereButton").
// An install chosen or agreed to is handed on through install_chosen.
class Questions : public QObject {
    Q_OBJECT
public:
    Questions(LumivoController* controller, QWidget* window);

    void choose_apks_for(const DeviceRecord& device);
    void choose_files_for(const DeviceRecord& device);
    void ask_install_everywhere(const QStringList& files);

Q_SIGNALS:
    void install_chosen(const lumivo::DeviceRecord& device, const QStringList& files);
    void send_chosen(const lumivo::DeviceRecord& device, const QStringList& files);

private:
    void ask_server_restart(const ServerRestartQuestion& question);

    LumivoController* controller_;
    QWidget* window_;
};

} // namespace lumivo
