/*
 * Drives the main window from the keyboard and checks where the focus lands, what the shortcuts
 * set off and whether focus and scroll bar can be told from their background. A test builds its
 * window with shown_window, puts the focus on a card or button, sends keys and then compares the
 * focused widget with the card at an expected place. That order matters: the application has no
 * focus widget until the window is active, and keys are sent to whichever widget holds the focus.
 * The window and the controller belong to the fixture, which cleanup tears down after every row.
 */
#include "AppFixture.h"
#include "gui/app/WindowHeader.h"
#include "gui/cards/DeviceCard.h"
#include "gui/theme/Contrast.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The model is made from the serial, so "B" is shown as "Model B"; the install dialog's title is
// checked against that ending.
DeviceRecord device(const QString& serial) {
    return DeviceRecord(
        {{u"serial"_s, serial}, {u"status"_s, u"device"_s}, {u"model"_s, u"Model "_s + serial}}, 80);
}

// Order and duplicates are kept: A, A, B gives three records, the first two alike, which the row
// with a serial listed twice depends on.
DeviceList devices(const QStringList& serials) {
    DeviceList list;
    for (const QString& serial : serials)
        list.append(device(serial));
    return list;
}

// Null while no widget of the program has the focus, so tests give a card or button the focus
// before they send a key here.
QWidget* focus() {
    return QApplication::focusWidget();
}

} // namespace

// Qt Test runs the private slots as tests and fills a test's rows from the slot of the same name
// ending in _data. The helpers stand outside the slots section so that they are not run as tests
// themselves.
class TestKeyboard : public QObject, test::AppFixture {
    Q_OBJECT

    // A window on a system whose tools are never looked for: what it shows is what the test lists.
    MainWindow* shown_window(const QStringList& serials = {}) {
        use_host(u"FreeBSD"_s);
        MainWindow* w = make_app(ControllerSetup{.poll_interval = 0ms, .update_check = {}});
        w->show();
        w->activateWindow();
        // An inactive window gives no widget the focus. QVERIFY returns without a value, which a
        // function returning a pointer cannot do, so a failure here ends the whole run.
        if (!QTest::qWaitForWindowActive(w))
            qFatal("the window did not become active");
        // With no serials the list is left as make_app set it up, rather than replaced by an empty
        // one.
        if (!serials.isEmpty())
            test::show_list(w, devices(serials));
        return w;
    }

    // Null for a place past the end, since value() does not assert as indexing would.
    static DeviceCard* card_at(const MainWindow* w, int index) { return test::cards(w).value(index); }

    static void focus_by_tab(DeviceCard* card) {
        // The reason is given as Tab because the focus ring is expected after a move by keyboard.
        // QTRY_VERIFY then runs the event loop until the focus has arrived.
        card->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(card->hasFocus());
    }

private Q_SLOTS:
    // Runs after each data row too, so no window or mirror is carried over into the next one.
    void cleanup() { QVERIFY2(tear_down(), "a mirror outlived its test"); }

    // The list on show, the card with the focus (by its place), the next list, and the place of the
    // card that has the focus then.
    void focus_stays_with_its_device_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("focused");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("expected");
        // C has the focus at place 2; once B goes, C stands at place 1 and keeps it.
        QTest::newRow("another device goes")
            << QStringList{u"A"_s, u"B"_s, u"C"_s} << 2 << QStringList{u"A"_s, u"C"_s} << 1;
        // X pushes B from place 1 to place 2, and the focus has to move along with it.
        QTest::newRow("a device comes before it")
            << QStringList{u"A"_s, u"B"_s} << 1 << QStringList{u"X"_s, u"A"_s, u"B"_s} << 2;
        // The cards stay in their places, each with its device's newer record.
        QTest::newRow("the same devices in another order")
            << QStringList{u"A"_s, u"B"_s} << 0 << QStringList{u"B"_s, u"A"_s} << 0;
        // B goes from place 1 and C moves up into that place, so the number stays while the device
        // changes.
        QTest::newRow("its device goes: the card now in its place")
            << QStringList{u"A"_s, u"B"_s, u"C"_s} << 1 << QStringList{u"A"_s, u"C"_s} << 1;
        // Place 2 no longer exists in a list of two, so the focus falls back to place 1.
        QTest::newRow("the last device goes: the new last card")
            << QStringList{u"A"_s, u"B"_s, u"C"_s} << 2 << QStringList{u"A"_s, u"B"_s} << 1;
        // The second A is focused. C in front moves the two to places 1 and 2, so the second one
        // is at 2; matching by serial alone would stop at 1.
        QTest::newRow("a serial listed twice keeps which of the two")
            << QStringList{u"A"_s, u"A"_s, u"B"_s} << 1 << QStringList{u"C"_s, u"A"_s, u"A"_s} << 2;
    }
    void focus_stays_with_its_device() {
        QFETCH(QStringList, before);
        QFETCH(int, focused);
        QFETCH(QStringList, after);
        QFETCH(int, expected);
        MainWindow* w = shown_window(before);
        focus_by_tab(card_at(w, focused));
        test::show_list(w, devices(after));
        // Looked up only after the new list is on show, as the card focused before may be gone by
        // now.
        DeviceCard* now = card_at(w, expected);
        QVERIFY(now);
        QTRY_COMPARE(focus(), now);
        QVERIFY(now->shows_focus_ring()); // the keyboard brought it there, and it still shows
        // The next Tab goes on from there, not from the top of the window.
        QTest::keyClick(focus(), Qt::Key_Tab);
        // With the two devices in another order, 0 + 1 < 2, so Tab must reach place 1. After the
        // last card there is no further card to compare with.
        if (expected + 1 < test::cards(w).size())
            QCOMPARE(focus(), card_at(w, expected + 1));
    }

    // Keys pressed on the first of three cards, and the place of the card that has the focus then.
    void arrows_home_and_end_move_between_cards_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("expected");
        QTest::newRow("down") << QList<int>{Qt::Key_Down} << 1;
        QTest::newRow("down twice") << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2;
        // The moves stop at the ends and do not wrap: a third Down stays at place 2, and Up on the
        // first card stays at 0.
        QTest::newRow("down past the last") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 2;
        QTest::newRow("up at the first") << QList<int>{Qt::Key_Up} << 0;
        QTest::newRow("down and up") << QList<int>{Qt::Key_Down, Qt::Key_Up} << 0;
        QTest::newRow("end") << QList<int>{Qt::Key_End} << 2;
        QTest::newRow("end and home") << QList<int>{Qt::Key_End, Qt::Key_Home} << 0;
    }
    void arrows_home_and_end_move_between_cards() {
        QFETCH(QList<int>, keys);
        QFETCH(int, expected);
        MainWindow* w = shown_window({u"A"_s, u"B"_s, u"C"_s});
        focus_by_tab(card_at(w, 0));
        // The focus is asked for again before each key, since the key before may have moved it to
        // another card.
        for (int key : keys)
            QTest::keyClick(focus(), static_cast<Qt::Key>(key));
        QCOMPARE(focus(), card_at(w, expected));
        QVERIFY(card_at(w, expected)->shows_focus_ring());
        QVERIFY(test::toasts(w).isEmpty()); // a move is no click
    }

    void the_focused_card_is_scrolled_into_view() {
        QStringList serials;
        for (int i = 0; i < 12; ++i)
            serials << u"S%1"_s.arg(i);
        MainWindow* w = shown_window(serials);
        auto* list = test::part<QScrollArea>(w, u"scrollFrame"_s);
        focus_by_tab(card_at(w, 0));
        // End goes from the first card to the twelfth in one step, so the list has to scroll to
        // follow.
        QTest::keyClick(focus(), Qt::Key_End);
        DeviceCard* last = card_at(w, 11);
        QCOMPARE(focus(), last);
        // Mapping the card into the viewport takes the scroll position into account; the whole
        // card must lie inside, not just an edge of it.
        QTRY_VERIFY(list->viewport()->rect().contains(
            QRect(last->mapTo(list->viewport(), QPoint(0, 0)), last->size())));
    }

    // Every Tab stop shows where it is: the header's buttons and the cards, nothing that hides its focus.
    void every_tab_stop_shows_its_focus() {
        MainWindow* w = shown_window({u"A"_s, u"B"_s, u"C"_s});
        auto* refresh = test::part<QPushButton>(w, u"refreshButton"_s);
        auto* add_wifi = test::part<QPushButton>(w, u"addWifiButton"_s);
        refresh->setFocus(Qt::TabFocusReason);
        QList<QWidget*> stops;
        // Five presses make one full round from Refresh: the Wi-Fi button, three cards, and
        // Refresh again. Any further Tab stop would shift the list and fail the comparison.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(focus(), Qt::Key_Tab);
            stops << focus();
        }
        const QList<DeviceCard*> cards = test::cards(w);
        QCOMPARE(stops, (QList<QWidget*>{add_wifi, cards[0], cards[1], cards[2], refresh}));
    }

    void shortcuts_refresh_data() {
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("F5") << QKeySequence(Qt::Key_F5);
        QTest::newRow("Ctrl+R") << QKeySequence(Qt::CTRL | Qt::Key_R);
    }
    void shortcuts_refresh() {
        QFETCH(QKeySequence, key);
        MainWindow* w = shown_window({u"A"_s});
        focus_by_tab(card_at(w, 0)); // wherever the focus is
        // Set up before the key is pressed, because the answer arrives during the key press
        // itself.
        QSignalSpy answered(controller.get(), &LumivoController::server_answered);
        QTest::keySequence(w, key);
        QCOMPARE(answered.size(), 1); // a refresh without adb has its answer at once
        QVERIFY(!w->findChild<WindowHeader*>()->is_refresh_busy());
    }

    void ctrl_o_opens_install_for_the_focused_card() {
        MainWindow* w = shown_window({u"A"_s, u"B"_s});
        focus_by_tab(card_at(w, 1));
        // Watches the second card only, so a request from the first would leave the count at 0.
        QSignalSpy asked(card_at(w, 1), &DeviceCard::install_dialog_requested);
        QTest::keySequence(w, QKeySequence(Qt::CTRL | Qt::Key_O));
        QCOMPARE(asked.size(), 1);
        auto* dialog = w->findChild<QFileDialog*>(u"installFileDialog"_s);
        QVERIFY(dialog);
        QVERIFY(dialog->windowTitle().endsWith(u"Model B"_s));
        // Closed here so that the dialog is not still open when the window is torn down.
        dialog->reject();
    }

    // Two devices are listed and a header button has the focus, so nothing says which device is
    // meant.
    void ctrl_o_without_a_card_to_choose_does_nothing() {
        MainWindow* w = shown_window({u"A"_s, u"B"_s});
        test::part<QPushButton>(w, u"refreshButton"_s)->setFocus(Qt::TabFocusReason);
        QTest::keySequence(w, QKeySequence(Qt::CTRL | Qt::Key_O));
        QVERIFY(!w->findChild<QFileDialog*>(u"installFileDialog"_s));
    }

    void ctrl_q_closes_the_window() {
        MainWindow* w = shown_window({u"A"_s});
        QTest::keySequence(w, QKeySequence(Qt::CTRL | Qt::Key_Q));
        // The deletion happens in the event loop, hence the wait; w must not be used after this.
        QTRY_VERIFY(!app); // closed, and gone with WA_DeleteOnClose
    }

    void tooltips_name_the_keys() {
        MainWindow* w = shown_window({u"A"_s});
        const QString refresh = test::part<QPushButton>(w, u"refreshButton"_s)->toolTip();
        // Native text is compared because the platform decides how a key is written: Ctrl+R
        // appears with the Command sign on macOS.
        QVERIFY2(refresh.contains(QKeySequence(Qt::Key_F5).toString(QKeySequence::NativeText)),
                 qPrintable(refresh));
        QVERIFY2(refresh.contains(QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText)),
                 qPrintable(refresh));
        focus_by_tab(card_at(w, 0));
        QTest::keyClick(focus(), Qt::Key_Menu);
        auto* menu = card_at(w, 0)->findChild<QMenu*>(u"cardMenu"_s);
        QVERIFY(menu);
        QAction* install = menu->findChild<QAction*>(u"installApkAction"_s);
        QVERIFY(install);
        QVERIFY2(install->toolTip().contains(
                     QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText)),
                 qPrintable(install->toolTip()));
        QCOMPARE(install->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
        menu->close();
    }

    // From the keyboard, the menu opens with its first item chosen: one Return installs.
    void a_menu_from_the_keyboard_selects_its_first_item_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        // A value must have exactly its column's type, hence the conversions to int and
        // KeyboardModifiers.
        QTest::newRow("menu key") << int(Qt::Key_Menu) << Qt::KeyboardModifiers();
        QTest::newRow("shift+F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }
    void a_menu_from_the_keyboard_selects_its_first_item() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        MainWindow* w = shown_window({u"A"_s});
        DeviceCard* card = card_at(w, 0);
        focus_by_tab(card);
        QSignalSpy asked(card, &DeviceCard::install_dialog_requested);
        QTest::keyClick(card, static_cast<Qt::Key>(key), modifiers);
        auto* menu = card->findChild<QMenu*>(u"cardMenu"_s);
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // The first item has to be active already, since the Return that follows acts on the
        // active item.
        QCOMPARE(menu->activeAction(), menu->findChild<QAction*>(u"installApkAction"_s));
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_COMPARE(asked.size(), 1);
        if (auto* dialog = w->findChild<QFileDialog*>(u"installFileDialog"_s))
            dialog->reject();
    }

    // The ring and the button's focus border stand at 3:1 or more against the card inside them and the
    // window around them.
    void focus_shows_at_3_to_1() {
        MainWindow* w = shown_window({u"A"_s});
        DeviceCard* card = card_at(w, 0);
        focus_by_tab(card);
        const QImage image = card->grab().toImage();
        const QColor ring = image.pixelColor(card->width() / 2, 0);
        const QColor inside = image.pixelColor(8, card->height() / 2);
        // Shows that the sampled point really is the card's background before the ring is measured
        // against it.
        QCOMPARE(inside, qcolor(BG_CARD));
        QVERIFY2(contrast_ratio(ring, inside) >= 3, qPrintable(ring.name()));
        QVERIFY2(contrast_ratio(ring, qcolor(BG_DARK)) >= 3, qPrintable(ring.name()));

        auto* refresh = test::part<QPushButton>(w, u"refreshButton"_s);
        refresh->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(refresh->hasFocus());
        const QColor edge = refresh->grab().toImage().pixelColor(refresh->width() / 2, 0);
        QVERIFY2(contrast_ratio(edge, qcolor(BG_DARK)) >= 3, qPrintable(edge.name()));
    }

    void scroll_bar_handle_stands_out_from_its_track() {
        QStringList serials;
        for (int i = 0; i < 12; ++i)
            serials << u"S%1"_s.arg(i);
        MainWindow* w = shown_window(serials);
        QScrollBar* bar = test::part<QScrollArea>(w, u"scrollFrame"_s)->verticalScrollBar();
        // Twelve cards are more than the window can hold, so the bar appears once the layout is
        // done.
        QTRY_VERIFY(bar->isVisible());
        bar->setValue(0); // the handle at the top, the track below it
        const QImage image = w->grab().toImage();
        const QPoint top = bar->mapTo(w, QPoint(bar->width() / 2, 0));
        // With the value at 0 the handle starts at the top: 12 pixels down is inside it, while 4
        // pixels above the bar's end is bare track.
        const QColor fill = image.pixelColor(top + QPoint(0, 12));
        const QColor outline = image.pixelColor(bar->mapTo(w, QPoint(1, 12)));
        const QColor track = image.pixelColor(top + QPoint(0, bar->height() - 4));
        QCOMPARE(track, qcolor(BG_DARK));
        QCOMPARE(fill, qcolor(BG_CARD)); // the cards' colour, as the window's palette sets it
        // The outline is measured, not the fill, since the fill has the same colour as the cards.
        QVERIFY2(contrast_ratio(outline, track) >= 3, qPrintable(outline.name()));
    }
};

// Supplies main() with an application object. The moc output is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
