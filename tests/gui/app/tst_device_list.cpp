/*
 * Tests how the main window's device list follows what adb reports: which cards are kept, updated
 * or rebuilt, and which panel, count and badges go with them. Some tests hand records straight to
 * the window with show_list(); the others run the whole path, from answer files through the fake
 * server and the controller to the cards. Each test picks its host first, then puts tools and
 * answers in place, then calls make_app(), because the app starts looking for devices as soon as
 * it is up. cleanup() tears the app down after each test and fails if a mirror is still running.
 */
#include "AppFixture.h"
#include "core/mirror/MirrorSet.h"
#include "gui/app/MainWindow.h"
#include "gui/app/StatusBadge.h"
#include "gui/cards/DeviceCard.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

using namespace lumivo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The model is made from the serial, so cards for different serials also differ in their texts;
// the battery is 80 unless a row needs a change to be seen.
DeviceRecord device(const QString& serial, const QString& status = u"device"_s, int battery = 80) {
    return DeviceRecord({{u"serial"_s, serial}, {u"status"_s, status}, {u"model"_s, u"Model "_s + serial}},
                        battery);
}

// As adb lists a device that has not allowed USB debugging: no queries, so no model and no battery.
DeviceRecord unauthorized(const QString& serial) {
    return DeviceRecord({{u"serial"_s, serial}, {u"status"_s, u"unauthorized"_s}, {u"usb"_s, u"1-1"_s}});
}

DeviceRecord with_model(const DeviceRecord& d, const QString& model) {
    return d.with(u"model"_s, model);
}

// Every text a card shows, by the name of its label.
QMap<QString, QString> shown_texts(const DeviceCard* card) {
    // Labels that share an object name overwrite each other here, so just one of them is compared.
    QMap<QString, QString> texts;
    for (const QLabel* label : card->findChildren<QLabel*>())
        texts.insert(label->objectName(), label->text());
    return texts;
}

// Guarded pointers, not plain ones: a part that is deleted turns null in the saved list, so a new
// widget that happens to get the same address cannot pass for the old one.
QList<QPointer<QWidget>> parts_of(const DeviceCard* card) {
    const QList<QWidget*> parts = card->findChildren<QWidget*>();
    return {parts.cbegin(), parts.cend()};
}

// No devices means an empty label, not "0 devices".
QString count_text(qsizetype count) {
    return count == 0 ? QString() : count == 1 ? u"1 device"_s : u"%1 devices"_s.arg(count);
}

} // namespace

using List = DeviceList;
using Indices = QList<int>;

class TestDeviceList : public QObject, test::AppFixture {
    Q_OBJECT

    // SER1, a ready Pixel 7, behind a fake adb alone (no scrcpy); the window lists it once it has polled.
    MainWindow* with_one_phone() {
        use_host(test::FAKE_TOOLS_SYSTEM);
        fake->install_adb();
        // The listing and the answers are written before make_app(), so the first poll already
        // finds a complete phone.
        fake->set_listing({u"SER1 device"_s});
        fake->add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        return make_app();
    }

private Q_SLOTS:
    // QtTest runs this after each test function and each data row, also when one has failed, so no
    // app or mirror carries over into the next.
    void cleanup() { QVERIFY2(tear_down(), "a mirror outlived its test"); }

    // The list on show (`before`), then the next one (`after`).
    // `active`: the card clicked before the new list, whose mirror then runs. Outcome: every card
    // rebuilt, or the same cards with those in `updated` showing their newer records in place and
    // the others untouched; `shown` is what the cards show, in order (the count and the empty-state
    // panel follow from it).
    void reconciliation_data() {
        QTest::addColumn<List>("before");
        QTest::addColumn<List>("after");
        QTest::addColumn<int>("active");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<Indices>("updated");
        QTest::addColumn<List>("shown");
        const DeviceRecord a = device(u"A"_s), b = device(u"B"_s), c = device(u"C"_s);
        QTest::newRow("an unchanged list")
            << List{a, b} << List{a, b} << -1 << false << Indices{} << List{a, b};
        // Order alone is no change: the window goes on showing A, B, although adb now says B, A.
        QTest::newRow("same serials, new order")
            << List{a, b} << List{b, a} << -1 << false << Indices{} << List{a, b};
        // B's record gains a model and a battery and changes its status, yet the serial is the
        // same, so its card is updated in place.
        QTest::newRow("unauthorized to device")
            << List{a, unauthorized(u"B"_s)} << List{a, device(u"B"_s, u"device"_s, 5)} << -1 << false
            << Indices{1} << List{a, device(u"B"_s, u"device"_s, 5)};
        QTest::newRow("device to unauthorized") << List{a, b} << List{unauthorized(u"A"_s), b} << -1 << false
                                                << Indices{0} << List{unauthorized(u"A"_s), b};
        // The active card is A (index 0) and the change is on B (index 1): the update must neither
        // stop A's mirror state nor touch A or C.
        QTest::newRow("a battery change on one of three, another card active")
            << List{a, b, c} << List{a, device(u"B"_s, u"device"_s, 15), c} << 0 << false << Indices{1}
            << List{a, device(u"B"_s, u"device"_s, 15), c};
        // B goes from 80 to 40 while its own mirror runs; the card takes the new battery and still
        // counts as mirroring.
        QTest::newRow("a battery change on the active card")
            << List{a, b} << List{a, device(u"B"_s, u"device"_s, 40)} << 1 << false << Indices{1}
            << List{a, device(u"B"_s, u"device"_s, 40)};
        QTest::newRow("a model change") << List{a, b} << List{a, with_model(b, u"Pixel 8"_s)} << -1 << false
                                        << Indices{1} << List{a, with_model(b, u"Pixel 8"_s)};
        // Cards are matched by serial, not by position: B comes first in the new list with battery
        // 20, but the record goes to the second card, so index 1 is the one updated.
        QTest::newRow("new values in a new order: the cards keep theirs")
            << List{a, b} << List{device(u"B"_s, u"device"_s, 20), a} << -1 << false << Indices{1}
            << List{a, device(u"B"_s, u"device"_s, 20)};
        // Two records with one serial cannot be told apart by it, so the first A goes with the
        // first card and the second A, now at 50, with the second card.
        QTest::newRow("a duplicate serial with new values, paired in list order")
            << List{a, a} << List{a, device(u"A"_s, u"device"_s, 50)} << -1 << false << Indices{1}
            << List{a, device(u"A"_s, u"device"_s, 50)};
        // The length stays 2, but B has gone and C has come. That rebuilds the whole list, A's
        // card included.
        QTest::newRow("one device swapped for another")
            << List{a, b} << List{a, c} << -1 << true << Indices{} << List{a, c};
        QTest::newRow("one device swapped for another while a card is active")
            << List{a, b} << List{a, c} << 0 << true << Indices{} << List{a, c};
        QTest::newRow("a duplicate serial, one record to two")
            << List{a} << List{a, a} << -1 << true << Indices{} << List{a, a};
        // Both lists have three records and the same two serials; only how often each occurs
        // differs (A twice, then once). Comparing lengths or sets of serials would miss it.
        QTest::newRow("duplicates trade places: a device came and one went")
            << List{a, a, b} << List{a, b, b} << -1 << true << Indices{} << List{a, b, b};
        QTest::newRow("the last device unplugged")
            << List{a, b} << List{} << -1 << true << Indices{} << List{};
        QTest::newRow("first devices") << List{} << List{a} << -1 << true << Indices{} << List{a};
    }
    // Shows the first list, optionally clicks a card, remembers the cards and their parts, shows
    // the second list, and then checks the outcome against the row. The texts are checked for
    // rebuilt and kept cards alike; whether the widgets are the same objects is checked after
    // that.
    void reconciliation() {
        QFETCH(List, before);
        QFETCH(List, after);
        QFETCH(int, active);
        QFETCH(bool, rebuilt);
        QFETCH(Indices, updated);
        QFETCH(List, shown);
        // A fake scrcpy that runs until it is told to end, so that a clicked card stays active;
        // no adb, so no server connection: this test feeds the lists itself.
        use_host(test::FAKE_TOOLS_SYSTEM);
        fake->install_scrcpy(uR"([{"hold": 1}])"_s);
        MainWindow* w = make_app(ControllerSetup{.poll_interval = 0ms, .update_check = {}});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        test::show_list(w, before);
        if (active >= 0) {
            // Only a card with status "device" takes the click; the rows with an active card
            // choose such a one.
            QTest::mouseClick(test::cards(w)[active], Qt::LeftButton, {}, QPoint(20, 20));
            QVERIFY(test::cards(w)[active]->is_mirroring());
        }
        const QList<DeviceCard*> before_cards = test::cards(w);
        // Taken before the new list is shown, as afterwards the old cards may no longer exist. The
        // guarded pointers turn null when their card is deleted.
        const QList<QPointer<DeviceCard>> old_cards(before_cards.cbegin(), before_cards.cend());
        QList<QList<QPointer<QWidget>>> old_parts;
        for (const DeviceCard* card : before_cards)
            old_parts.append(parts_of(card));

        test::show_list(w, after);

        const QList<DeviceCard*> cards = test::cards(w);
        QCOMPARE(cards.size(), shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            // A card built from scratch for the expected record is the reference, so an updated
            // card must read exactly as a new one would, with no label left over from the old
            // record.
            const DeviceCard fresh(nullptr, shown[i]);
            QCOMPARE(cards[i]->device(), shown[i]);
            QCOMPARE(shown_texts(cards[i]), shown_texts(&fresh));
        }
        QCOMPARE(test::text_of(w, u"deviceCountLabel"_s), count_text(shown.size()));
        QCOMPARE(test::panel_shown(w), shown.isEmpty());
        // Only scrcpy is installed in this test, so an empty list is put down to the missing adb
        // and not to missing devices.
        if (shown.isEmpty())
            QCOMPARE(test::panel_title(w), u"ADB Not Found"_s);
        if (rebuilt) {
            // Null means deleted, so the old cards are really gone by now and not just hidden.
            for (const auto& card : old_cards)
                QVERIFY(card.isNull());
            for (const DeviceCard* card : cards)
                QVERIFY(!card->is_mirroring()); // a new card starts normal while the mirror goes on
            return;
        }
        for (qsizetype i = 0; i < old_cards.size(); ++i) {
            QCOMPARE(old_cards[i].data(), cards[i]);
            // With active at -1 no index matches, so no card may be mirroring.
            QCOMPARE(cards[i]->is_mirroring(), i == active);
            if (updated.contains(i))
                continue;
            // Untouched: the same record and the same parts.
            QCOMPARE(cards[i]->device(), before[i]);
            QCOMPARE(parts_of(cards[i]), old_parts[i]);
        }
        // Guards the table itself: a row that lists an index as updated must hold a record there
        // that differs from the one before.
        for (int i : updated)
            QVERIFY(cards[i]->device() != before[i]);
    }

    // Follows one phone from "unauthorized" to "device" through the server. The card object must
    // survive the change, show the new details, lose its warning, and start a mirror on the next
    // click, although the same click did nothing before.
    void a_device_allowed_after_plugging_in_is_clickable_at_once() {
        use_host(test::FAKE_TOOLS_SYSTEM);
        test::FakeTools& tools = *fake;
        tools.install_adb();
        tools.install_scrcpy(uR"([{"dump_to": "%1"}, {"hold": 1}])"_s.arg(tools.path(u"args.json"_s)));
        tools.set_listing({u"SER1 unauthorized usb:1-1 transport_id:3"_s});
        MainWindow* w = make_app();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"SER1"_s}, 10000);
        // No poll from here on: the server tells of the change itself.
        poll_timer()->stop();
        QPointer<DeviceCard> card = test::cards(w).first();
        QVERIFY(card->findChild<QLabel*>(u"warningLabel"_s));
        // A click on a phone that is not yet allowed must leave the card as it was.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!card->is_mirroring());

        // The user taps "Allow" on the phone.
        tools.add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        // Written after the answers: the new state makes the app query the phone, and by then the
        // model and battery must be there to read.
        tools.set_listing({u"SER1 device usb:1-1 model:Pixel_7 transport_id:3"_s});

        // The pointer is part of the condition because a rebuild would delete this card; the wait
        // then runs out instead of reading a dead object.
        QTRY_VERIFY_WITH_TIMEOUT(card && card->device().status() == u"device"_s, 10000);
        QCOMPARE(test::cards(w), QList<DeviceCard*>{card.data()});
        // The name joins the maker and the model, "Google" and "Pixel 7", both from
        // add_device_answers(). The window title checked below has the model alone.
        QCOMPARE(card->findChild<QLabel*>(u"nameLabel"_s)->text(), u"Google Pixel 7"_s);
        QCOMPARE(card->findChild<QLabel*>(u"batteryLabel"_s)->text(), u"🔋 64%"_s);
        QVERIFY(!card->findChild<QLabel*>(u"warningLabel"_s));

        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(card->is_mirroring());
        // The fake scrcpy is a process of its own and writes this file in its own time, so the
        // test waits for it after the click.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tools.path(u"args.json"_s)), 10000);
        QFile args(tools.path(u"args.json"_s));
        QVERIFY(args.open(QIODevice::ReadOnly));
        // The exact argument list: the serial picks the phone, so a mirror cannot land on another
        // one that is plugged in.
        QCOMPARE(QJsonDocument::fromJson(args.readAll())[u"argv"_s].toArray().toVariantList(),
                 (QVariantList{u"-s"_s, u"SER1"_s, u"--window-title"_s, u"Mirror: Pixel 7"_s}));
    }

    void cards_stack_with_8_px_below_each() {
        use_host(u"FreeBSD"_s); // a system whose tools are never looked for
        MainWindow* w = make_app(ControllerSetup{.poll_interval = 0ms, .update_check = {}});
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        test::show_list(w, {device(u"A"_s), device(u"B"_s), device(u"C"_s)});
        const QList<DeviceCard*> cards = test::cards(w);
        QCOMPARE(cards.size(), 3);
        QTRY_VERIFY(cards[2]->isVisible());
        QCOMPARE(cards[0]->y(), 0);
        for (int i = 1; i < 3; ++i) {
            // QRect::bottom() is the last row inside the card, not the one after it, hence the 1.
            // A card at y 0 with height 100 has bottom 99, and the next one starts at 99 + 1 + 8 =
            // 108.
            QCOMPARE(cards[i]->y(), cards[i - 1]->geometry().bottom() + 1 + 8);
            QCOMPARE(cards[i]->width(), cards[0]->width());
        }
        QVERIFY(!test::panel_shown(w));
        // Compared with the viewport rather than the scroll area, as the frame and a scroll bar
        // take their share of the latter.
        QCOMPARE(cards[0]->width(), test::part<QScrollArea>(w, u"scrollFrame"_s)->viewport()->width());
        // Tab order follows the list.
        cards[0]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cards[0], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), cards[1]);
    }

    // Cards are on show when a refresh finds no adb. The panel replaces them, while the count
    // keeps its last text and no mirror starts.
    void adb_missing_shows_the_panel_and_starts_no_mirror() {
        use_host(test::FAKE_TOOLS_SYSTEM);
        MainWindow* w = make_app();
        test::show_list(w, {device(u"A"_s), device(u"B"_s), device(u"C"_s)});
        test::click_refresh(w);
        QCOMPARE(test::panel_title(w), u"ADB Not Found"_s);
        QVERIFY(test::cards(w).isEmpty());
        QCOMPARE(test::text_of(w, u"deviceCountLabel"_s), u"3 devices"_s); // untouched while adb is missing
        QCOMPARE(mirrors()->running_count(), 0);
    }

    // The ordinary round trip: two phones appear with the first poll, one of them unauthorized,
    // and both go when the listing is emptied, without a click on refresh.
    void devices_appear_and_go_through_polling() {
        use_host(test::FAKE_TOOLS_SYSTEM);
        test::FakeTools& tools = *fake;
        tools.install_adb();
        tools.install_scrcpy();
        tools.set_listing({u"SER1 device usb:1-1 model:Pixel_7"_s, u"SER2 unauthorized usb:1-2"_s});
        tools.add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        MainWindow* w = make_app();
        // The first poll runs as soon as the window is up.
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), (QStringList{u"SER1"_s, u"SER2"_s}), 10000);
        QCOMPARE(test::text_of(w, u"deviceCountLabel"_s), u"2 devices"_s);
        // The model comes from the phone's own getprop answer, "Pixel 7", and not from the
        // listing, which has it as "Pixel_7".
        QCOMPARE(test::cards(w)[0]->device().value(u"model"_s), u"Pixel 7"_s);
        QCOMPARE(test::cards(w)[0]->device().battery(), std::optional<int>(64));
        QVERIFY(!test::panel_shown(w));

        tools.set_listing({});
        QTRY_VERIFY_WITH_TIMEOUT(test::cards(w).isEmpty(), 10000);
        QCOMPARE(test::text_of(w, u"deviceCountLabel"_s), QString());
        QVERIFY(test::panel_shown(w));
        // adb is installed and the server answers with an empty list, so this panel differs from
        // the one for a missing adb.
        QCOMPARE(test::panel_title(w), u"No Devices Connected"_s);
    }

    // The tools are added one at a time to a window that is already up. Devices need adb alone;
    // scrcpy changes its badge later and must leave the listed card in place.
    void tools_placed_while_running_are_picked_up_by_the_next_poll() {
        use_host(test::FAKE_TOOLS_SYSTEM);
        test::FakeTools& tools = *fake;
        tools.set_listing({u"SER1 device"_s});
        tools.add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        MainWindow* w = make_app();
        // The server already has SER1 in its list, but without an adb program in place the window
        // shows this panel.
        QCOMPARE(test::panel_title(w), u"ADB Not Found"_s);
        tools.install_adb();
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"SER1"_s}, 10000);
        QCOMPARE(test::badge_text(w, u"adbBadge"_s), u"ADB \u2713"_s);
        QCOMPARE(test::badge_text(w, u"scrcpyBadge"_s), u"scrcpy \u2717"_s);
        tools.install_scrcpy(uR"([{"dump_to": "%1"}])"_s.arg(tools.path(u"args.json"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(test::badge_text(w, u"scrcpyBadge"_s), u"scrcpy \u2713"_s, 5000);
        QCOMPARE(test::card_serials(w), QStringList{u"SER1"_s});
        // scrcpy, found now, is told where adb is.
        QTest::mouseClick(test::cards(w).first(), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tools.path(u"args.json"_s)), 10000);
        QFile args(tools.path(u"args.json"_s));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(args.readAll())[u"env"_s][u"ADB"_s].toString(),
                 tools.tool_path(u"adb"_s));
    }

    void refresh_click_reads_again_and_leaves_the_timer() {
        MainWindow* w = with_one_phone();
        test::FakeTools& tools = *fake;
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"SER1"_s}, 10000);
        // The server's record of model queries stands for the number of times the phone was read:
        // one such query goes with one read.
        auto model_reads = [&tools] {
            return tools.server().device_requests("SER1").count("shell,v2,raw:getprop ro.product.model");
        };
        QCOMPARE(model_reads(), 1);
        QTimer* poll = poll_timer();
        // How long the running timer still has to go. A restart by the click would set it back to
        // the full interval, which the comparison below would show.
        const int before = poll->remainingTime();
        QVERIFY(before > 0);
        tools.add_device_answers(u"SER1"_s, u"Pixel 8"_s, 64);
        test::click_refresh(w);
        // Checked before the time: remainingTime() is -1 for a stopped timer, which would pass the
        // comparison on the next line.
        QVERIFY(poll->isActive());
        QVERIFY(poll->remainingTime() <= before); // not re-armed by the click
        QTRY_COMPARE_WITH_TIMEOUT(test::cards(w).first()->device().value(u"model"_s), u"Pixel 8"_s, 10000);
        // One read for the first list and one for the click. A third would mean that the click set
        // off more than one pass.
        QCOMPARE(model_reads(), 2);
    }

    // One phone with odd bytes in its line costs that line only.
    void a_line_that_is_not_utf8_costs_only_itself() {
        MainWindow* w = with_one_phone();
        test::FakeTools& tools = *fake;
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"SER1"_s}, 10000);
        // Set on the server directly, as the QString route would encode these bytes as valid
        // UTF-8. The second line has a serial that cannot be decoded and is dropped. In the third
        // the odd byte sits in the product field, and SER2 is still listed.
        tools.server().set_listing("SER1 device\n\xff\xfe device\nSER2 unauthorized product:caf\xe9\n");
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), (QStringList{u"SER1"_s, u"SER2"_s}), 10000);
        QCOMPARE(test::cards(w).first()->device().value(u"model"_s), u"Pixel 7"_s);
        QCOMPARE(test::text_of(w, u"deviceCountLabel"_s), u"2 devices"_s);
    }

    // The server killed (or restarted by another program): the window says so instead of showing
    // stale cards or "No Devices Connected", and recovers by itself.
    void a_server_that_goes_away_is_shown_and_recovered_from() {
        // Stops the server under a running window, waits for the error panel and for the attempt
        // to start a server, and then brings the server back on the same port. The order matters:
        // recovery is tested only after the start attempt is known to have failed.
        use_host(test::FAKE_TOOLS_SYSTEM);
        test::FakeTools& tools = *fake;
        tools.install_adb(); // its start-server starts nothing here
        tools.install_scrcpy();
        tools.set_listing({u"SER1 device"_s});
        tools.add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        MainWindow* w = make_app();
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"SER1"_s}, 10000);
        // Kept for two uses: the panel's text must name this port, and the server must come back
        // on it, since ANDROID_ADB_SERVER_PORT still holds it.
        const quint16 port = tools.server().port();
        tools.server().stop();
        QTRY_COMPARE_WITH_TIMEOUT(test::panel_title(w), u"ADB Not Responding"_s, 15000);
        QVERIFY(test::panel_shown(w));
        QVERIFY(test::cards(w).isEmpty());
        QVERIFY(test::part<QLabel>(w, u"emptyDescription"_s)->text().contains(QString::number(port)));
        QTRY_VERIFY_WITH_TIMEOUT(tools.adb_log().contains(u"end start-server"_s),
                                 15000); // tried to start one
        // The failed start must not swap the panel for another one: the server is still away.
        QTRY_COMPARE_WITH_TIMEOUT(test::panel_title(w), u"ADB Not Responding"_s, 15000);

        QVERIFY(tools.server().listen(port));
        // The answer files outlived the stopped server, so the same phone comes back with no new
        // setup and no click.
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), QStringList{u"SER1"_s}, 15000);
        QVERIFY(!test::panel_shown(w));
    }
};

QTEST_MAIN(TestDeviceList)
#include "tst_device_list.moc"
