#include "AppFixture.h"

#include "cards/DeviceCard.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>

namespace lumivo::test {

ScopedHost& AppFixture::use_host(const QString& system) {
    host = std::make_unique<ScopedHost>(system);
    fake = std::make_unique<FakeTools>(*host);
    return *host;
}

LumivoApp* AppFixture::make_app() {
    app = new LumivoApp([](QObject*, const UpdateAnswer&) {});
    return app;
}

bool AppFixture::tear_down() {
    if (app)
        app->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool drained = drain_workers();
    fake.reset();
    host.reset();
    return drained;
}

QStringList card_serials(const LumivoApp* app) {
    QStringList serials;
    for (const DeviceCard* card : app->device_cards)
        serials << card->device().serial();
    return serials;
}

QString panel_title(const LumivoApp* app) {
    const auto labels = app->empty_frame->findChildren<QLabel*>(QStringLiteral("emptyTitle"));
    return labels.size() == 1 ? labels.first()->text() : QString();
}

} // namespace lumivo::test
