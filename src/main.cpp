#include "core/controller/LumivoController.h"
#include "core/controller/ShutdownSignals.h"
#include "core/tools/Host.h"
#include "gui/app/MainWindow.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char** argv) {
    // The program takes no options: Qt sees the program name only.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication app(qt_argc, argv);
    lumivo::set_host(lumivo::Host::detect(QCoreApplication::applicationDirPath()));

    // Outlives the window: the mirrors it runs are asked to end when the window closes, and are
    // not waited for.
    lumivo::LumivoController controller;
    QPointer<lumivo::MainWindow> window = new lumivo::MainWindow(&controller);
    // A logout, Ctrl+C or a closed terminal shuts down as closing the window does.
    lumivo::ShutdownSignals shutdown_signals;
    QObject::connect(&shutdown_signals, &lumivo::ShutdownSignals::requested, window.data(), &QWidget::close);
    window->show();
    const int rc = app.exec();
    delete window.data();
    return rc;
}
