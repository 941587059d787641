#include "AppFixture.h"
#include "gui/cards/DeviceCard.h"
#include "gui/theme/Contrast.h"
#include "gui/wifi/QrCodeView.h"
#include "gui/wifi/WifiDialog.h"
#include "support/PlatformText.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace lumivo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The Wi-Fi dialog in the real window, against the fake adb server: how it opens, what it asks while
// open and closed, each way by keyboard, the old server, and the cards of phones on Wi-Fi.
class TestWifiDialog : public QObject, test::AppFixture {
    Q_OBJECT

    MainWindow* start(const QStringList& listing, const QMap<QString, QByteArray>& files = {}) {
        use_host(test::FAKE_TOOLS_SYSTEM);
        fake->install_adb();
        fake->set_listing(listing);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            fake->server().put(it.key(), it.value());
        ControllerSetup setup;
        setup.update_check = {};
        setup.wifi.nearby_poll = 100ms;
        setup.wifi.pair = 500ms;
        MainWindow* w = make_app(std::move(setup));
        w->show();
        if (!QTest::qWaitForWindowExposed(w))
            qFatal("the window was not shown");
        return w;
    }

    static WifiDialog* open_by_keyboard(MainWindow* w) {
        w->activateWindow();
        QTest::keyClick(w, Qt::Key_N, Qt::ControlModifier);
        WifiDialog* dialog = w->findChild<WifiDialog*>(u"wifiDialog"_s);
        if (dialog && !QTest::qWaitFor([&] { return dialog->isVisible(); }, 5000))
            return nullptr;
        return dialog;
    }

    static QString progress(const WifiDialog* dialog) {
        return dialog->findChild<QLabel*>(u"wifiProgressLabel"_s)->text();
    }

private Q_SLOTS:
    void cleanup() { QVERIFY2(tear_down(), "a mirror outlived its test"); }

    void header_button_fits_and_names_itself() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        MainWindow* w = start({});
        auto* button = test::part<QPushButton>(w, u"addWifiButton"_s);
        QCOMPARE(button->accessibleName(), u"Add Wi-Fi Device\u2026 (Ctrl+N)"_s);
        QCOMPARE(button->toolTip(), button->accessibleName());
        auto* title = test::part<QLabel>(w, u"titleLabel"_s);
        // At the header's own width and in the narrowest window alike: the whole title, and the button
        // beside nothing it would cover.
        for (const int width : {580, w->minimumWidth()}) {
            w->resize(width, 650);
            QTRY_COMPARE(w->width(), width);
            QTRY_VERIFY(button->isVisible());
            const QRect in_window(button->mapTo(w, QPoint(0, 0)), button->size());
            QVERIFY(w->rect().contains(in_window));
            const QRect title_rect(title->mapTo(w, QPoint(0, 0)), title->size());
            QVERIFY2(!title_rect.intersects(in_window), qPrintable(QString::number(width)));
            QVERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->text()));
            auto* refresh = test::part<QPushButton>(w, u"refreshButton"_s);
            QVERIFY(!QRect(refresh->mapTo(w, QPoint(0, 0)), refresh->size()).intersects(title_rect));
        }
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(w->findChild<WifiDialog*>(u"wifiDialog"_s) &&
                    w->findChild<WifiDialog*>(u"wifiDialog"_s)->isVisible());
    }

    void asks_nothing_while_closed() {
        MainWindow* w = start({}, {{u"mdns-services"_s, "a\t_adb-tls-connect._tcp\t10.0.0.5:41235\n"}});
        test::FakeAdbServer& server = fake->server();
        QTest::qWait(400);
        QCOMPARE(server.count_requests("host:mdns:"), 0);
        WifiDialog* dialog = open_by_keyboard(w);
        QVERIFY(dialog);
        auto* nearby = dialog->findChild<QListWidget*>(u"wifiNearbyList"_s);
        QTRY_COMPARE_WITH_TIMEOUT(nearby->count(), 1, 5000);
        QVERIFY(nearby->item(0)->text().contains(u"10.0.0.5:41235"_s));
        QCOMPARE(server.count_requests("host:mdns:check"), 1);
        dialog->reject();
        QTest::qWait(150); // a question already on its way
        const int asked = server.count_requests("host:mdns:");
        QTest::qWait(400);
        QCOMPARE(server.count_requests("host:mdns:"), asked);
    }

    void connect_by_keyboard_shows_a_wifi_card() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        MainWindow* w = start({}, {{u"phone_10.0.0.5:5555"_s, "product:p model:Pixel_7 device:d"}});
        WifiDialog* dialog = open_by_keyboard(w);
        QVERIFY(dialog);
        auto* address = dialog->findChild<QLineEdit*>(u"wifiAddress"_s);
        address->setFocus();
        QTRY_VERIFY(address->hasFocus());
        QTest::keyClicks(address, u"10.0.0.5"_s);
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(progress(dialog), u"Connected to Pixel_7"_s, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"10.0.0.5:5555"_s}, 10000);
        const QString detail = test::cards(w).first()->findChild<QLabel*>(u"detailLabel"_s)->text();
        QVERIFY2(detail.endsWith(u"Wi-Fi  \u00B7  10.0.0.5:5555"_s), qPrintable(detail));
    }

    void bad_input_is_refused_before_anything_is_sent_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("why");
        QTest::newRow("port out of range")
            << u"wifiAddress"_s << u"10.0.0.5:99999"_s << u"The port is a number from 1 to 65535."_s;
        QTest::newRow("pairing without a port")
            << u"wifiPairAddress"_s << u"10.0.0.5"_s << u"Type the port the phone shows after the address."_s;
        QTest::newRow("a code with letters")
            << u"wifiPairCode"_s << u"12ab56"_s << u"The pairing code is the digits the phone shows."_s;
    }
    void bad_input_is_refused_before_anything_is_sent() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, why);
        MainWindow* w = start({});
        WifiDialog* dialog = open_by_keyboard(w);
        QVERIFY(dialog);
        if (field == u"wifiPairCode"_s)
            dialog->findChild<QLineEdit*>(u"wifiPairAddress"_s)->setText(u"10.0.0.5:37000"_s);
        auto* edit = dialog->findChild<QLineEdit*>(field);
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(progress(dialog), why);
        QTest::qWait(100);
        QCOMPARE(fake->server().count_requests("host:connect:") + fake->server().count_requests("host:pair:"),
                 0);
    }

    // adb 29: connect by address only, the QR code's place given back, the focus where typing goes,
    // and the offline network addresses it holds listed with Disconnect (no card for them).
    void old_server_offers_connect_only() {
        MainWindow* w = start({u"127.0.0.1:19650 offline transport_id:3"_s}, {{u"old-server"_s, {}}});
        WifiDialog* dialog = open_by_keyboard(w);
        QVERIFY(dialog);
        auto* reason = dialog->findChild<QLabel*>(u"wifiSupportLabel"_s);
        QTRY_VERIFY_WITH_TIMEOUT(reason->isVisible(), 5000);
        QVERIFY(reason->text().contains(u"cannot pair: it needs adb from platform-tools 30 or newer"_s));
        QVERIFY(!dialog->findChild<QWidget*>(u"wifiQrWay"_s)->isEnabled());
        QVERIFY(!dialog->findChild<QWidget*>(u"wifiCodeWay"_s)->isEnabled());
        QVERIFY(dialog->findChild<QWidget*>(u"wifiAddressWay"_s)->isEnabled());
        QVERIFY(!dialog->findChild<QrCodeView*>(u"wifiQrCode"_s)->isVisible());
        QTRY_VERIFY(dialog->findChild<QLineEdit*>(u"wifiAddress"_s)->hasFocus());
        auto* nearby = dialog->findChild<QListWidget*>(u"wifiNearbyList"_s);
        QVERIFY(nearby->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(nearby->count(), 1, 5000);
        QCOMPARE(nearby->item(0)->text(), u"127.0.0.1:19650  ·  offline  ·  Disconnect"_s);
        QVERIFY(test::cards(w).isEmpty());
        QTest::qWait(300);
        QCOMPARE(fake->server().count_requests("host:mdns:services"), 0);
        nearby->setFocus();
        nearby->setCurrentRow(0);
        QTest::keyClick(nearby, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(progress(dialog), u"Disconnected 127.0.0.1:19650"_s, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(nearby->count(), 0, 5000);
    }

    // Disabled looks disabled: the text of a way the server cannot take is at least 3:1 apart from the
    // same kind of control that can be used.
    void disabled_ways_look_disabled() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        MainWindow* w = start({}, {{u"old-server"_s, {}}});
        WifiDialog* dialog = open_by_keyboard(w);
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->findChild<QWidget*>(u"wifiCodeWay"_s)->isEnabled(), 5000);
        // The brightest pixel inside a control's frame: its text's (a placeholder's, in an empty field).
        const auto text_color = [dialog](const QString& name) {
            auto* widget = dialog->findChild<QWidget*>(name);
            const QImage image = widget->grab().toImage();
            QColor brightest(Qt::black);
            for (int y = 4; y < image.height() - 4; ++y) {
                for (int x = 4; x < image.width() - 4; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (contrast_ratio(c, Qt::black) > contrast_ratio(brightest, Qt::black))
                        brightest = c;
                }
            }
            return brightest;
        };
        const QColor field = text_color(u"wifiAddress"_s);
        const QColor button = text_color(u"wifiConnectButton"_s);
        for (const auto& [name, enabled] :
             {std::pair{u"wifiPairAddress"_s, field}, std::pair{u"wifiPairCode"_s, field},
              std::pair{u"wifiPairButton"_s, button}, std::pair{u"wifiQrButton"_s, button}}) {
            const QColor disabled = text_color(name);
            QVERIFY2(contrast_ratio(disabled, enabled) >= 3,
                     qPrintable(name + u' ' + disabled.name() + u" vs "_s + enabled.name()));
        }
    }

    // Nobody answers at the address: the dialog waits as long as adb tries, can be cancelled, then says
    // so and offers to disconnect the offline address adb keeps; its word is gone when it reopens.
    void connect_nobody_answers() {
        MainWindow* w =
            start({}, {{u"unreachable_10.0.0.5:5555"_s, "300"}, {u"unreachable_10.0.0.6:5555"_s, "60000"}});
        WifiDialog* dialog = open_by_keyboard(w);
        QVERIFY(dialog);
        auto* address = dialog->findChild<QLineEdit*>(u"wifiAddress"_s);
        auto* cancel = dialog->findChild<QPushButton*>(u"wifiCancelButton"_s);
        auto* disconnect = dialog->findChild<QPushButton*>(u"wifiOfflineDisconnectButton"_s);
        QVERIFY(!cancel->isVisible() && !disconnect->isVisible());

        address->setText(u"10.0.0.6"_s);
        QTest::keyClick(address, Qt::Key_Return);
        QCOMPARE(progress(dialog), u"Connecting to 10.0.0.6:5555\u2026 (adb tries for up to 10 s)"_s);
        QVERIFY(cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(progress(dialog), QString());
        QVERIFY(!cancel->isVisible());

        address->setText(u"10.0.0.5"_s);
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(progress(dialog), u"No phone answered at 10.0.0.5:5555."_s, 10000);
        QVERIFY(!cancel->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(disconnect->isVisible(), 10000);
        QVERIFY(test::cards(w).isEmpty());
        QTest::mouseClick(disconnect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(progress(dialog), u"Disconnected 10.0.0.5:5555"_s, 5000);
        QVERIFY(!disconnect->isVisible());
        QCOMPARE(fake->server().count_requests("host:disconnect:10.0.0.5:5555"), 1);

        dialog->reject();
        QTest::mouseClick(test::part<QPushButton>(w, u"addWifiButton"_s), Qt::LeftButton);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(progress(dialog), QString());
    }

    void qr_code_shown_then_forgotten_on_close() {
        MainWindow* w = start({});
        WifiDialog* dialog = open_by_keyboard(w);
        QVERIFY(dialog);
        auto* button = dialog->findChild<QPushButton*>(u"wifiQrButton"_s);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        auto* qr = dialog->findChild<QrCodeView*>(u"wifiQrCode"_s);
        QVERIFY(qr->isVisible());
        QCOMPARE(qr->accessibleName(), u"QR code"_s);
        QVERIFY(qr->text().startsWith(u"WIFI:T:ADB;S:lumivo-"_s));
        QVERIFY(qr->has_code());
        // The whole code is on screen: nothing of the dialog squeezes or covers it.
        QTRY_COMPARE(qr->visibleRegion().boundingRect(), qr->rect());
        QCOMPARE(progress(dialog), u"Waiting for the phone\u2026"_s);
        dialog->reject();
        QVERIFY(qr->text().isEmpty());
        QVERIFY(!qr->has_code());
        QCOMPARE(controller->wifi_progress().stage, WifiProgress::Stage::idle);
    }

    void card_menus_by_connection_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name"); // as the card names the phone
        QTest::newRow("USB phone") << u"R58M device usb:1-1 model:Pixel_7 transport_id:1"_s
                                   << u"wifiSwitchAction"_s << QString();
        QTest::newRow("by address") << u"10.0.0.5:5555 device model:SM-A525F transport_id:2"_s
                                    << u"wifiDisconnectAction"_s << u"Samsung SM-A525F"_s;
        QTest::newRow("by mDNS name")
            << u"adb-R58M-AbCd._adb-tls-connect._tcp device model:P transport_id:3"_s
            << u"wifiDisconnectAction"_s << u"P"_s;
    }
    void card_menus_by_connection() {
        QFETCH(QString, line);
        QFETCH(QString, action);
        QFETCH(QString, name);
        MainWindow* w =
            start({line}, {{u"-s_10.0.0.5_5555_shell_getprop_ro.product.manufacturer"_s, "samsung\n"}});
        QTRY_COMPARE_WITH_TIMEOUT(test::cards(w).size(), 1, 10000);
        if (!name.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(DeviceCard::display_name(test::cards(w).first()->device()), name,
                                      10000);
        DeviceCard* card = test::cards(w).first();
        card->setFocus();
        QTRY_VERIFY(card->hasFocus());
        QTest::keyClick(card, Qt::Key_Menu);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = card->findChild<QMenu*>(u"cardMenu"_s)) && menu->isVisible());
        QVERIFY(menu->findChild<QAction*>(action));
        const QString other =
            action == u"wifiSwitchAction"_s ? u"wifiDisconnectAction"_s : u"wifiSwitchAction"_s;
        QVERIFY(!menu->findChild<QAction*>(other));
        menu->findChild<QAction*>(action)->trigger();
        menu->close();
        // Switching begins by reading the phone's address; a disconnect goes to the server.
        if (action == u"wifiSwitchAction"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(fake->server().device_requests("R58M").contains("shell:ip route"), 5000);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(fake->server().count_requests("host:disconnect:"), 1, 5000);
        // The toast names the phone as its card did.
        QTRY_VERIFY_WITH_TIMEOUT(test::toasts(w).contains(u"Disconnected "_s + name), 5000);
    }
};

QTEST_MAIN(TestWifiDialog)
#include "tst_wifi_dialog.moc"
