#include "core/tools/Host.h"
#include "gui/app/LumivoApp.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // The program takes no options: Qt sees the program name only.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication app(qt_argc, argv);
    lumivo::set_host(lumivo::Host::detect(QCoreApplication::applicationDirPath()));

    auto* window = new lumivo::LumivoApp();
    window->show();
    const int rc = app.exec();

    // Detached workers may still be inside adb or the network: leave without tearing Qt down under them.
    std::fflush(stdout);
    std::_Exit(rc);
}
