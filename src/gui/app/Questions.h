#pragma once

#include "core/controller/LumivoController.h"
#include "core/devices/DeviceRecord.h"

#include <QObject>
#include <QStringList>

class QWidget;

namespace lumivo {


// The window's questions and file dialog, window-modal over `window`, each answered once:
// - whether to mirror although scrcpy's adb restarts the running server ("restartServerDialog", with
//   "mirrorAnywayButton"), asked when the controller says so and answered to it;
// - which APKs go to a device ("installFileDialog");
// - which files go to a device's Download folder ("sendFileDialog");
// - whether files dropped beside the cards go to every ready device ("installEverywhereDialog", with
//   "installEverywhereButton").
// Files chosen or agreed to are handed on through files_chosen, with how they came.
class Questions : public QObject {
    Q_OBJECT
public:
    Questions(LumivoController* controller, QWidget* window);

    void choose_apks_for(const DeviceRecord& device);
    void choose_files_for(const DeviceRecord& device);
    void ask_files_everywhere(const QStringList& files);

Q_SIGNALS:
    void files_chosen(const lumivo::DeviceList& devices, const QStringList& files, lumivo::FilesOrigin origin);

private:
    void ask_server_restart(const ServerRestartQuestion& question);

    LumivoController* controller_;
    QWidget* window_;
};

} // namespace lumivo
