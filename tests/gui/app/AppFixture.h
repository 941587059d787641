#pragma once

#include "FakeTools.h"
#include "gui/app/LumivoApp.h"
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
    QPointer<LumivoApp> app;
    // What the window drives; it outlives the window, as in the program.
    std::unique_ptr<LumivoController> controller;
    std::unique_ptr<ScopedHost> host;
    std::unique_ptr<FakeTools> fake;

    ScopedHost& use_host(const QString& system);
    // A window whose update check finds nothing: no test reaches for the network.
    LumivoApp* make_app();
    MirrorSet* mirrors() const;
    // True when every mirror has ended within the time.
    bool wait_for_mirrors(int timeout_ms = 60000);
    // True when every mirror ended in time.
    bool tear_down();
};

// The window as a user (or a tool that walks its widgets) sees it: parts by their object names.
template <typename T = QWidget> T* part(const LumivoApp* app, const QString& name) {
    auto* found = app->findChild<T*>(name);
    if (!found)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}
QString text_of(const LumivoApp* app, const QString& label_name);
// "adbBadge" or "scrcpyBadge": the badge's text, and the dot that carries its colour.
QString badge_text(const LumivoApp* app, const QString& badge_name);
QWidget* badge_dot(const LumivoApp* app, const QString& badge_name);
QTimer* poll_timer(const LumivoApp* app);
void click_refresh(const LumivoApp* app);
// The cards in list order.
QList<DeviceCard*> cards(const LumivoApp* app);
QStringList card_serials(const LumivoApp* app);
QString panel_title(const LumivoApp* app);
// The texts of the toasts the window shows now.
QStringList toasts(const LumivoApp* app);
bool panel_shown(const LumivoApp* app);

} // namespace lumivo::test
