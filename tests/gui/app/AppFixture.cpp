#include "AppFixture.h"

#include "core/mirror/MirrorSet.h"
#include "support/ControllerParts.h"
#include "gui/app/Toast.h"
#include "gui/cards/DeviceCard.h"
#include "gui/cards/DeviceCardList.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace lumivo::test {

ScopedHost& AppFixture::use_host(const QString& system) {
    host = std::make_unique<ScopedHost>(system);
    fake = std::make_unique<FakeTools>(*host);
    return *host;
}

MainWindow* AppFixture::make_app() {
    return make_app(ControllerSetup{.update_check = [](QObject*, const UpdateAnswer&) {}});
}

MainWindow* AppFixture::make_app(ControllerSetup setup) {
    controller = std::make_unique<LumivoController>(std::move(setup));
    app = new MainWindow(controller.get());
    return app;
}

QTimer* AppFixture::poll_timer() const {
    auto* timer = controller->findChild<QTimer*>(QStringLiteral("pollTimer"));
    if (!timer)
        qFatal("the controller has no poll timer");
    return timer;
}

MirrorSet* AppFixture::mirrors() const {
    return ControllerParts::mirrors(*controller);
}

bool AppFixture::wait_for_mirrors(int timeout_ms) {
    if (!controller)
        return true;
    const bool ended = QTest::qWaitFor([this] { return mirrors()->running_count() == 0; }, timeout_ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ended;
}

bool AppFixture::tear_down() {
    if (app)
        app->close();
    // A window closes once its installs have cleaned up on their devices, within the controller's bound.
    if (!QTest::qWaitFor([this] { return app.isNull(); }, 5000))
        delete app.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool drained = wait_for_mirrors();
    controller.reset();
    fake.reset();
    host.reset();
    return drained;
}

MainWindow* AppFixture::start_with_devices(const QStringList& lines) {
    use_host(FAKE_TOOLS_SYSTEM);
    fake->install_adb();
    fake->install_scrcpy();
    fake->set_listing(lines);
    fake->add_device_answers(QStringLiteral("SER1"), QStringLiteral("Pixel 7"), 64);
    fake->add_device_answers(QStringLiteral("SER2"), QStringLiteral("Galaxy"), 50);
    make_app();
    app->show();
    if (!QTest::qWaitForWindowExposed(app))
        return nullptr;
    if (!QTest::qWaitFor([this, n = lines.size()] { return cards(app).size() == n; }, 15000))
        return nullptr;
    return app.data();
}

QString AppFixture::write_file(const QString& name, const QByteArray& bytes) const {
    return write_file_at(fake->path(name), bytes);
}

DeviceCard* AppFixture::card_of(const QString& serial) const {
    for (DeviceCard* card : cards(app))
        if (card->device().serial() == serial)
            return card;
    return nullptr;
}

QString AppFixture::status_text() const {
    return text_of(app, QStringLiteral("apkStatusLabel"));
}

QString text_of(const MainWindow* app, const QString& label_name) {
    return part<QLabel>(app, label_name)->text();
}

QString badge_text(const MainWindow* app, const QString& badge_name) {
    return part(app, badge_name)->findChild<QLabel*>(QStringLiteral("badgeLabel"))->text();
}

QWidget* badge_dot(const MainWindow* app, const QString& badge_name) {
    return part(app, badge_name)->findChild<QWidget*>(QStringLiteral("badgeDot"));
}

void click_refresh(const MainWindow* app) {
    part<QPushButton>(app, QStringLiteral("refreshButton"))->click();
}

void show_list(const MainWindow* app, const DeviceList& devices) {
    part<DeviceCardList>(app, QStringLiteral("scrollFrame"))->show_devices(devices);
}

QList<DeviceCard*> cards(const MainWindow* app) {
    // Cards are made in list order, and a card that stays keeps its place.
    return app->findChildren<DeviceCard*>();
}

QStringList card_serials(const MainWindow* app) {
    QStringList serials;
    for (const DeviceCard* card : cards(app))
        serials << card->device().serial();
    return serials;
}

QStringList toasts(const MainWindow* app) {
    QStringList texts;
    for (const Toast* toast : app->findChildren<Toast*>(Qt::FindDirectChildrenOnly))
        texts << toast->findChild<QLabel*>(QStringLiteral("toastLabel"))->text();
    return texts;
}

QString panel_title(const MainWindow* app) {
    const auto labels =
        part(app, QStringLiteral("emptyFrame"))->findChildren<QLabel*>(QStringLiteral("emptyTitle"));
    return labels.size() == 1 ? labels.first()->text() : QString();
}

bool panel_shown(const MainWindow* app) {
    return part(app, QStringLiteral("emptyFrame"))->isVisibleTo(app);
}

void drop_files(QWidget* target, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

} // namespace lumivo::test
