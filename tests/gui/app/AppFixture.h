#pragma once

#include "FakeTools.h"
#include "core/controller/LumivoController.h"
#include "gui/app/MainWindow.h"
#include "support/TestHost.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>

#include <memory>

class QTimer;

namespace lumivo {
class DeviceCard;
}

namespace lumivo::test {

// The real main window on a pretend host, torn down in the right order: the window first, then its
// mirrors, then the fake tools and the host they run on.
class AppFixture {
public:
    QPointer<MainWindow> app;
    // What the window drives; it outlives the window, as in the program.
    std::unique_ptr<LumivoController> controller;
    std::unique_ptr<ScopedHost> host;
    std::unique_ptr<FakeTools> fake;

    ScopedHost& use_host(const QString& system);
    // A window whose update check finds nothing: no test reaches for the network.
    MainWindow* make_app();
    MainWindow* make_app(ControllerSetup setup);
    MirrorSet* mirrors() const;
    // The controller's poll timer: stopped, it polls no more.
    QTimer* poll_timer() const;
    // True when every mirror has ended within the time.
    bool wait_for_mirrors(int timeout_ms = 60000);
    // True when every mirror ended in time.
    bool tear_down();
};

// The window as a user (or a tool that walks its widgets) sees it: parts by their object names.
template <typename T = QWidget> T* part(const MainWindow* app, const QString& name) {
    auto* found = app->findChild<T*>(name);
    if (!found)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}
QString text_of(const MainWindow* app, const QString& label_name);
// "adbBadge" or "scrcpyBadge": the badge's text, and the dot that carries its colour.
QString badge_text(const MainWindow* app, const QString& badge_name);
QWidget* badge_dot(const MainWindow* app, const QString& badge_name);
void click_refresh(const MainWindow* app);
// Shows `devices` as though the controller had listed them.
void show_list(const MainWindow* app, const DeviceList& devices);
// The cards in list order.
QList<DeviceCard*> cards(const MainWindow* app);
QStringList card_serials(const MainWindow* app);
QString panel_title(const MainWindow* app);
// The texts of the toasts the window shows now.
QStringList toasts(const MainWindow* app);
// Files dragged onto `target` and dropped at its centre, as a file manager does.
void drop_files(QWidget* target, const QStringList& files);
bool panel_shown(const MainWindow* app);

} // namespace lumivo::test
