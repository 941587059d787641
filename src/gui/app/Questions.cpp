#include "gui/app/Questions.h"

#include "core/adb/AdbVersion.h"
#include "core/controller/LumivoController.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace lumivo {

Questions::Questions(LumivoController* controller, QWidget* window)
    : QObject(window), controller_(controller), window_(window) {
    connect(controller_, &LumivoController::server_restart_asked, this, &Questions::ask_server_restart);
}

void Questions::ask_server_restart(const ServerRestartQuestion& question) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Another adb Server Is Running"),
                        QStringLiteral("The adb server that runs now is version %1; Lumivo's adb is version "
                                       "%2.\n\nTo mirror %3, scrcpy restarts the adb server with Lumivo's "
                                       "version. Programs that use the running server (Android Studio, "
                                       "another mirroring tool) lose their connection to their devices, "
                                       "and their mirrors stop.\n\nMirror anyway?")
                            .arg(adb_version_text(question.server_version),
                                 adb_version_text(question.client_version), question.model),
                        QMessageBox::NoButton, window_);
    box->setObjectName(QStringLiteral("restartServerDialog"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* go_on = box->addButton(QStringLiteral("Mirror Anyway"), QMessageBox::AcceptRole);
    go_on->setObjectName(QStringLiteral("mirrorAnywayButton"));
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    connect(box, &QMessageBox::finished, this, [this, box, go_on, serial = question.serial] {
        controller_->answer_server_restart(serial, box->clickedButton() == go_on);
    });
    box->open();
}

void Questions::choose_apks_for(const DeviceRecord& device) {
    auto* dialog = new QFileDialog(window_, QStringLiteral("Install APK on %1").arg(device.display_model()));
    dialog->setObjectName(QStringLiteral("installFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters({QStringLiteral("Android apps (*.apk *.APK)"), QStringLiteral("All files (*)")});
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::filesSelected, this,
            [this, device](const QStringList& files) {
                Q_EMIT files_chosen({device}, files, FilesOrigin::chosen_as_apps);
            });
    dialog->open();
}

void Questions::choose_files_for(const DeviceRecord& device) {
    auto* dialog = new QFileDialog(window_, QStringLiteral("Send Files to %1").arg(device.display_model()));
    dialog->setObjectName(QStringLiteral("sendFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::filesSelected, this,
            [this, device](const QStringList& files) {
                Q_EMIT files_chosen({device}, files, FilesOrigin::chosen_as_files);
            });
    dialog->open();
}

void Questions::ask_files_everywhere(const QStringList& files) {
    const DeviceList devices = controller_->ready_devices();
    if (devices.isEmpty())
        return;
    QStringList names;
    for (const DeviceRecord& device : devices)
        names.append(device.display_model());
    const QString what = files.size() == 1 ? QFileInfo(files.first()).fileName()
                                           : QStringLiteral("%1 files").arg(files.size());
    // Apps are installed; any other file goes to each device's Download folder.
    const FileRoute route = route_files(files, FilesOrigin::dropped);
    const QString devices_named = names.join(QStringLiteral(", "));
    QString title = QStringLiteral("Install on Every Device?");
    QString text = QStringLiteral("Install %1 on %2?").arg(what, devices_named);
    if (route.installs.isEmpty()) {
        title = QStringLiteral("Send to Every Device?");
        text = QStringLiteral("Send %1 to the Download folder of %2?").arg(what, devices_named);
    } else if (!route.sends.isEmpty()) {
        text = QStringLiteral("Install %1 and send %2 to the Download folder of %3?")
                   .arg(files_phrase(route.installs), files_phrase(route.sends), devices_named);
    }
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, window_);
    box->setObjectName(QStringLiteral("installEverywhereDialog"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* install =
        box->addButton(route.installs.isEmpty() ? QStringLiteral("Send") : QStringLiteral("Install"),
                       QMessageBox::AcceptRole);
    install->setObjectName(QStringLiteral("installEverywhereButton"));
    box->setDefaultButton(install);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, install, devices, files] {
        if (box->clickedButton() != install)
            return;
        Q_EMIT files_chosen(devices, files, FilesOrigin::dropped);
    });
    box->open();
}

} // namespace lumivo
