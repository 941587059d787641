#pragma once

#include "FakeTools.h"
#include "app/LumivoApp.h"
#include "support/TestHost.h"

#include <QPointer>
#include <QStringList>

#include <memory>

namespace lumivo::test {

// The real main window on a pretend host, torn down in the right order: the window first, then its
// workers, then the fake tools and the host they run on.
class AppFixture {
public:
    QPointer<LumivoApp> app;
    std::unique_ptr<ScopedHost> host;
    std::unique_ptr<FakeTools> fake;

    ScopedHost& use_host(const QString& system);
    // A window whose update check finds nothing: no test reaches for the network.
    LumivoApp* make_app();
    // True when every worker ended in time.
    bool tear_down();
};

QStringList card_serials(const LumivoApp* app);
QString panel_title(const LumivoApp* app);

} // namespace lumivo::test
