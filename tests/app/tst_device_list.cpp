#include "AppFixture.h"
#include "app/LumivoApp.h"
#include "app/StatusBadge.h"
#include "cards/DeviceCard.h"
#include "concurrency/Workers.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

DeviceRecord device(const QString& serial, const QString& status = u"device"_s, int battery = 80) {
    DeviceRecord d;
    d.text.insert(u"serial"_s, serial);
    d.text.insert(u"status"_s, status);
    d.text.insert(u"model"_s, u"Model "_s + serial);
    d.has_battery = true;
    d.battery = battery;
    return d;
}

} // namespace

using List = DeviceList;

class TestDeviceList : public QObject, test::AppFixture {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QVERIFY2(tear_down(), "a worker outlived its test"); }

    void reconciliation_data() {
        QTest::addColumn<List>("before");
        QTest::addColumn<List>("after");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("same serials, new order")
            << List{device(u"A"_s), device(u"B"_s)} << List{device(u"B"_s), device(u"A"_s)} << false
            << QStringList{u"A"_s, u"B"_s};
        QTest::newRow("a changed field")
            << List{device(u"A"_s, u"unauthorized"_s)} << List{device(u"A"_s, u"device"_s, 5)} << false
            << QStringList{u"A"_s};
        QTest::newRow("one device swapped for another")
            << List{device(u"A"_s), device(u"B"_s)} << List{device(u"A"_s), device(u"C"_s)} << true
            << QStringList{u"A"_s, u"C"_s};
        QTest::newRow("a duplicate serial, one record to two")
            << List{device(u"A"_s)} << List{device(u"A"_s), device(u"A"_s)} << true
            << QStringList{u"A"_s, u"A"_s};
        QTest::newRow("the last device unplugged")
            << List{device(u"A"_s), device(u"B"_s)} << List{} << true << QStringList{};
        QTest::newRow("first devices") << List{} << List{device(u"A"_s)} << true << QStringList{u"A"_s};
    }
    void reconciliation() {
        QFETCH(List, before);
        QFETCH(List, after);
        QFETCH(bool, rebuilt);
        QFETCH(QStringList, shown);
        use_host(u"Linux"_s);
        LumivoApp* w = make_app();
        w->_poll_job->stop(); // this test feeds the lists itself
        w->_update_device_list(before);
        const QList<QPointer<DeviceCard>> old_cards(w->device_cards.cbegin(), w->device_cards.cend());
        w->_update_device_list(after);

        QCOMPARE(test::card_serials(w), shown);
        QCOMPARE(w->device_count_label->text(), after.isEmpty()     ? QString()
                                                : after.size() == 1 ? u"1 device"_s
                                                                    : u"%1 devices"_s.arg(after.size()));
        if (rebuilt) {
            QCOMPARE(w->current_devices, after);
            for (const auto& card : old_cards)
                QVERIFY(card.isNull());
        } else {
            QCOMPARE(w->current_devices, before);
            for (int i = 0; i < old_cards.size(); ++i)
                QCOMPARE(old_cards[i].data(), w->device_cards[i]);
        }
        QCOMPARE(w->empty_frame->isVisibleTo(w), shown.isEmpty());
        if (shown.isEmpty())
            QCOMPARE(test::panel_title(w), u"ADB Not Found"_s);
    }

    void cards_stack_with_8_px_below_each() {
        use_host(u"Linux"_s);
        LumivoApp* w = make_app();
        w->_poll_job->stop();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->_update_device_list({device(u"A"_s), device(u"B"_s), device(u"C"_s)});
        QTRY_VERIFY(w->device_cards[2]->isVisible());
        QCOMPARE(w->device_cards[0]->y(), 0);
        for (int i = 1; i < 3; ++i) {
            QCOMPARE(w->device_cards[i]->y(), w->device_cards[i - 1]->geometry().bottom() + 1 + 8);
            QCOMPARE(w->device_cards[i]->width(), w->device_cards[0]->width());
        }
        QVERIFY(!w->empty_frame->isVisible());
        QCOMPARE(w->device_cards[0]->width(), w->scroll_frame->viewport()->width());
        // Tab order follows the list.
        w->device_cards[0]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w->device_cards[0], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->device_cards[1]);
    }

    void adb_missing_shows_the_panel_and_starts_no_worker() {
        use_host(u"Darwin"_s);
        LumivoApp* w = make_app();
        w->_update_count(3);
        w->refresh_button->click();
        QCOMPARE(test::panel_title(w), u"ADB Not Found"_s);
        QCOMPARE(w->device_count_label->text(), u"3 devices"_s); // untouched while adb is missing
        QCOMPARE(running_workers(), 0);
    }

    void devices_appear_and_go_through_polling() {
        use_host(u"Darwin"_s);
        test::FakeTools& tools = *fake;
        tools.install_adb();
        tools.install_scrcpy();
        tools.set_listing({u"SER1 device usb:1-1 model:Pixel_7"_s, u"SER2 unauthorized usb:1-2"_s});
        tools.add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        LumivoApp* w = make_app();
        // The first poll runs inside construction.
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), (QStringList{u"SER1"_s, u"SER2"_s}), 10000);
        QCOMPARE(w->device_count_label->text(), u"2 devices"_s);
        QCOMPARE(w->current_devices[0].value(u"model"_s), u"Pixel 7"_s);
        QCOMPARE(w->current_devices[0].battery, std::optional<int>(64));
        QVERIFY(!w->empty_frame->isVisibleTo(w));

        tools.set_listing({});
        QTRY_VERIFY_WITH_TIMEOUT(w->device_cards.isEmpty(), 10000);
        QCOMPARE(w->device_count_label->text(), QString());
        QVERIFY(w->empty_frame->isVisibleTo(w));
        QCOMPARE(test::panel_title(w), u"No Devices Connected"_s);
    }

    void tools_placed_while_running_are_picked_up_by_the_next_poll() {
        use_host(u"Darwin"_s);
        test::FakeTools& tools = *fake;
        tools.set_listing({u"SER1 device"_s});
        tools.add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        LumivoApp* w = make_app();
        QCOMPARE(test::panel_title(w), u"ADB Not Found"_s);
        tools.install_adb();
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"SER1"_s}, 10000);
        QCOMPARE(w->adb_badge->label->text(), u"ADB \u2713"_s);
        QCOMPARE(w->scrcpy_badge->label->text(), u"scrcpy \u2717"_s);
        QVERIFY(!w->tool_env.contains(u"ADB"_s) || w->tool_env.value(u"ADB"_s) != w->adb_path);
        tools.install_scrcpy();
        QTRY_COMPARE_WITH_TIMEOUT(w->scrcpy_badge->label->text(), u"scrcpy \u2713"_s, 5000);
        QCOMPARE(w->tool_env.value(u"ADB"_s), *w->adb_path);
        QCOMPARE(test::card_serials(w), QStringList{u"SER1"_s});
    }

    void refresh_click_starts_one_more_worker_and_leaves_the_timer() {
        use_host(u"Darwin"_s);
        test::FakeTools& tools = *fake;
        tools.install_adb();
        tools.set_listing({});
        LumivoApp* w = make_app();
        QTRY_COMPARE_WITH_TIMEOUT(tools.listing_runs(), 1, 5000);
        const int before = w->_poll_job->remainingTime();
        QVERIFY(before > 0);
        w->refresh_button->click();
        w->refresh_button->click();
        QVERIFY(w->_poll_job->isActive());
        QVERIFY(w->_poll_job->remainingTime() <= before); // not re-armed by the clicks
        QTRY_COMPARE_WITH_TIMEOUT(tools.listing_runs(), 3, 5000);
    }

    void a_list_that_is_not_text_changes_nothing() {
        use_host(u"Darwin"_s);
        test::FakeTools& tools = *fake;
        tools.install_adb();
        tools.set_listing({u"SER1 device"_s});
        tools.add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        LumivoApp* w = make_app();
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"SER1"_s}, 10000);
        QPointer<DeviceCard> card = w->device_cards.first();
        tools.answer(u"devices_-l"_s, "List of devices attached\n\xff\xfe device\n");
        const int runs = tools.listing_runs();
        QTRY_VERIFY_WITH_TIMEOUT(tools.listing_runs() >= runs + 2, 10000);
        test::drain_workers();
        QCOMPARE(test::card_serials(w), QStringList{u"SER1"_s});
        QCOMPARE(card.data(), w->device_cards.first());
        QCOMPARE(w->device_count_label->text(), u"1 device"_s);
    }
};

QTEST_MAIN(TestDeviceList)
#include "tst_device_list.moc"
