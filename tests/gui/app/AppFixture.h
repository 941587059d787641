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

    // Fake tools listing `lines` (two ready phones unless told otherwise: SER1 a Pixel 7 at 64 %, SER2
    // a Galaxy at 50 %, whose answers are there either way) and the window shown with a card for each
    // line; null when the window or its cards did not come within 15 s.
    MainWindow* start_with_devices(const QStringList& lines = {
                                       QStringLiteral("SER1 device usb:1-1 model:Pixel_7"),
                                       QStringLiteral("SER2 device usb:1-2 model:Galaxy")});
    // A file of `bytes` in the fake tools' folder, its folders made on the way, for a test to drop on the
    // window; its path, or an empty string when it could not be written whole.
    QString write_file(const QString& name, const QByteArray& bytes) const;
    // The card of the device `serial`, or null.
    DeviceCard* card_of(const QString& serial) const;
    // The install bar's text.
    QString status_text() const;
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
