// Route QTest's mouse events through the window, as real input arrives: Qt then finds the widget
// under the pointer itself and sends the enter and leave events that go with each move.
#define QTEST_QPA_MOUSE_HANDLING

#include "core/wifi/WifiParsers.h"
#include "gui/cards/DeviceCard.h"

#include "core/devices/DisplayText.h"

#include "gui/theme/Palette.h"
#include "support/PlatformText.h"
#include "gui/theme/Theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDropEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

using namespace lumivo;

namespace {

// A key left out of the map stays absent from the record. The tables below rely on that, since an
// absent field and an empty one can lead to different texts.
DeviceRecord make_record(const QMap<QString, QString>& text, std::optional<int> battery = std::nullopt) {
    return DeviceRecord(text, battery);
}

// An authorised device with each field the card can show. Two calls with the same level give equal
// records, so tests compare against a fresh phone() instead of keeping the one they passed in.
// Leaving the argument out means 85%, while std::nullopt means a phone that reports no level.
DeviceRecord phone(std::optional<int> battery = 85) {
    return make_record({{QStringLiteral("serial"), QStringLiteral("R58M")},
                        {QStringLiteral("status"), QStringLiteral("device")},
                        {QStringLiteral("model"), QStringLiteral("SM-G991B")},
                        {QStringLiteral("manufacturer"), QStringLiteral("samsung")},
                        {QStringLiteral("android_version"), QStringLiteral("14")},
                        {QStringLiteral("resolution"), QStringLiteral("1080x2400")}},
                       battery);
}

// It has neither maker nor model, so the card must fall back on the serial LOCKED as its name.
DeviceRecord unauthorised() {
    return make_record({{QStringLiteral("serial"), QStringLiteral("LOCKED")},
                        {QStringLiteral("status"), QStringLiteral("unauthorized")},
                        {QStringLiteral("usb"), QStringLiteral("1-2")}},
                       std::nullopt);
}

// Renders the widget and reads one pixel back, so the tests judge what is painted and not the
// state behind it. The point indexes the image directly, which matches widget coordinates at a
// device pixel ratio of 1.
QColor pixel(QWidget* widget, QPoint at) {
    return widget->grab().toImage().pixelColor(at);
}

// Does the label draw any pixel in exactly this colour? The solid middle of anti-aliased glyph
// strokes has the text colour itself.
bool draws_in(QLabel* label, QStringView color) {
    // Grabbed once for the whole scan, as each grab renders the label anew.
    const QImage image = label->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == qcolor(color))
                return true;
    return false;
}

} // namespace

using TextMap = QMap<QString, QString>;

// Puts DeviceCard widgets in a window, sends them pointer, key and drop events, and judges them by
// painted pixels, label texts and the mirror requests gathered in clicks_. For each row, init()
// clears the clicks and the hook, the test calls show_card(), and cleanup() destroys the window,
// so no card reaches the next row. The hook on_click_ may be set before or after show_card(),
// because the connected lambda reads the member only when a request arrives.
class TestDeviceCard : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window_;
    // The mirror requests so far, in order: the record each one carried and the card that sent it.
    // Its size is the number of presses that were accepted.
    QList<std::pair<DeviceRecord, DeviceCard*>> clicks_;
    std::function<void(DeviceCard*)> on_click_; // runs inside the callback, e.g. to refuse the click

    // A card in a window of its own, with room around it for the pointer to leave it.
    DeviceCard* show_card(const DeviceRecord& record, int count = 1) {
        // A second call within one test destroys the earlier window together with its cards, so
        // pointers from the first call must not be used after it.
        window_ = std::make_unique<QWidget>();
        // The layout's 20 px margins take 40 px each way, so a card starts out 480 px wide. The
        // height allows 120 px for each card: 160 for one, 400 for three.
        window_->resize(520, 120 * count + 40);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(20, 20, 20, 20);
        DeviceCard* first = nullptr;
        for (int i = 0; i < count; ++i) {
            auto* card = new DeviceCard(window_.get(), record);
            connect(card, &DeviceCard::mirror_requested, this, [this, card](const DeviceRecord& device) {
                clicks_.append({device, card});
                if (on_click_)
                    on_click_(card);
            });
            layout->addWidget(card);
            if (!first)
                first = card;
        }
        // The stretch takes up the spare height. Without it the cards could be drawn out to fill
        // the window, and the tests that compare a card's height before and after a change would
        // have nothing firm to measure.
        layout->addStretch(1);
        window_->show();
        // A widget gets the keyboard focus only in the active window, and the focus and key tests
        // need it.
        window_->activateWindow();
        // QVERIFY returns from the function without a value, which a function returning a pointer
        // cannot do, so a window that never appears ends the whole run here.
        if (!QTest::qWaitForWindowExposed(window_.get()))
            qFatal("window not exposed");
        // The topmost card. Tests that ask for several find the others among the window's
        // children, which are listed in the order they were created.
        return first;
    }

    // Read near the left edge at half height, clear of the border and of the 2 px focus ring,
    // where the card's own fill shows.
    static QColor background(DeviceCard* card) { return pixel(card, {8, card->height() / 2}); }
    static QColor border(DeviceCard* card) { return pixel(card, {card->width() / 2, 0}); }
    // Both colours must match. A focus ring recolours the border, so a card focused by the
    // keyboard is neither normal() nor hovered() even when its fill is; where that can happen,
    // tests compare background() alone.
    static bool shows(DeviceCard* card, QStringView bg, QStringView edge) {
        return background(card) == qcolor(bg) && border(card) == qcolor(edge);
    }
    static bool normal(DeviceCard* card) { return shows(card, BG_CARD, BORDER); }
    static bool hovered(DeviceCard* card) { return shows(card, BG_CARD_HOVER, ACCENT_DIM); }
    static bool active(DeviceCard* card) { return shows(card, BG_CARD_ACTIVE, ACCENT); }

    // Card-relative points on each part of the card.
    static QPoint centre_of(DeviceCard* card, const QString& name) {
        // Parts are found by object name, so renaming one in the card breaks these tests. A
        // missing part ends the run, since there is no point to return for it.
        auto* part = card->findChild<QWidget*>(name);
        if (!part)
            qFatal("no part %s", qPrintable(name));
        return part->mapTo(card, part->rect().center());
    }
    static QPoint outside(DeviceCard* card) {
        // The window's point (5, 5) lies within its 20 px margin, beside the cards. Passing
        // through global coordinates turns it into one relative to the card: for a card at (20,
        // 20) it becomes (-15, -15). A point outside the card is fine here, because the mouse
        // events travel through the window.
        return card->mapFromGlobal(card->window()->mapToGlobal(QPoint(5, 5)));
    }

    // Rows shared by several tests, whose own _data slots call this. It stands outside the private
    // slots, so QTest does not take it for a test. An empty part name means the bare card, which
    // point_on() turns into the same spot that background() reads.
    void parts_data() {
        QTest::addColumn<QString>("part");
        for (const char* part : {"iconTile", "nameLabel", "detailLabel", "batteryLabel", "hintLabel"})
            QTest::newRow(part) << QString::fromLatin1(part);
        QTest::newRow("background") << QString();
    }
    static QPoint point_on(DeviceCard* card, const QString& part) {
        return part.isEmpty() ? QPoint(8, card->height() / 2) : centre_of(card, part);
    }

private Q_SLOTS:
    // Done once, before the first card is made, since the pixel checks expect the palette's
    // colours.
    void initTestCase() { apply_dark_theme(); }
    // QTest calls this before each row, so a hook left by a test that failed halfway cannot act on
    // the next one.
    void init() {
        clicks_.clear();
        on_click_ = nullptr;
    }
    // This runs even after a failed check has returned early from the test, so the window goes in
    // that case too.
    void cleanup() { window_.reset(); }

    void starts_normal() {
        DeviceCard* card = show_card(phone());
        QVERIFY(normal(card));
        QVERIFY(!card->is_mirroring());
    }

    // The parts as laid out on screen: the tile square and framed by one margin on every side, the
    // texts in a column beside it, the battery and the hint right-aligned at the same margin.
    void lays_out_the_parts() {
        DeviceCard* card = show_card(phone());
        auto* tile = card->findChild<QLabel*>(QStringLiteral("iconTile"));
        const QRect at = tile->geometry();
        const int margin = at.left();
        QVERIFY(margin > 0);
        QCOMPARE(at.width(), at.height());
        QCOMPARE(at.top(), margin);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. In a card 100
        // px high, a tile covering rows 14 to 85 leaves 100 - 1 - 85 = 14 below it, the same as
        // above.
        QCOMPARE(card->height() - 1 - at.bottom(), margin);
        QCOMPARE(tile->text(), QStringLiteral("📱"));
        // Taken near the tile's top edge, so that its fill is read and not the emoji.
        QCOMPARE(pixel(tile, tile->rect().topLeft() + QPoint(10, 4)), qcolor(ACCENT_DIM));
        auto* name = card->findChild<QLabel*>(QStringLiteral("nameLabel"));
        auto* detail = card->findChild<QLabel*>(QStringLiteral("detailLabel"));
        QVERIFY(name->x() > at.right() && name->x() - at.right() < margin);
        QCOMPARE(detail->x(), name->x());
        QCOMPARE(detail->y(), name->geometry().bottom() + 1); // one column, no gap between them
        auto* battery = card->findChild<QLabel*>(QStringLiteral("batteryLabel"));
        auto* hint = card->findChild<QLabel*>(QStringLiteral("hintLabel"));
        for (QLabel* right : {battery, hint})
            QCOMPARE(card->width() - 1 - right->geometry().right(), margin);
        // The name has to end before the leftmost of the two labels on the right, whichever that
        // is, or a wide hint could run into it.
        QVERIFY(name->geometry().right() < std::min(battery->x(), hint->x()));
        QVERIFY(battery->geometry().bottom() < hint->y());
        QCOMPARE(hint->text(), QStringLiteral("Click to mirror →"));
        QVERIFY(!card->findChild<QLabel*>(QStringLiteral("warningLabel")));
    }

    // The card is hovered first so that its fill differs from the normal one: a label that painted
    // a background of its own would then stand out. The pixel is taken 2 px inside the label's
    // corner, away from the letters.
    void texts_are_transparent_to_the_state_colour() {
        DeviceCard* card = show_card(phone());
        QTest::mouseMove(card, point_on(card, QString()));
        QVERIFY(hovered(card));
        for (const char* part : {"nameLabel", "detailLabel"}) {
            auto* label = card->findChild<QLabel*>(QLatin1String(part));
            QCOMPARE(pixel(card, label->geometry().topLeft() + QPoint(2, 2)), qcolor(BG_CARD_HOVER));
        }
    }

    // The pointer wanders from part to part and back to the tile without leaving the card.
    // Crossing from one label to the next must not count as leaving, or the hover colours would
    // flicker off on the way. Only the move into the window's margin ends the hover.
    void hover_holds_across_the_parts() {
        DeviceCard* card = show_card(phone());
        for (const char* part :
             {"iconTile", "nameLabel", "detailLabel", "batteryLabel", "hintLabel", "iconTile"}) {
            QTest::mouseMove(card, centre_of(card, QLatin1String(part)));
            QVERIFY2(hovered(card), part);
        }
        QTest::mouseMove(card, outside(card));
        QVERIFY(normal(card));
    }

    void leaving_from_any_part_restores_normal_data() { parts_data(); }
    void leaving_from_any_part_restores_normal() {
        QFETCH(QString, part);
        DeviceCard* card = show_card(phone());
        QTest::mouseMove(card, point_on(card, part));
        QVERIFY(hovered(card));
        QTest::mouseMove(card, outside(card));
        QVERIFY(normal(card));
    }

    void pointing_hand_over_every_part_data() { parts_data(); }
    void pointing_hand_over_every_part() {
        QFETCH(QString, part);
        DeviceCard* card = show_card(phone());
        const QPoint global = card->mapToGlobal(point_on(card, part));
        // widgetAt() names the widget that would receive the mouse. Getting the card back for the
        // centre of a label shows that the label lets the pointer through, so the card's own
        // cursor is the one in effect.
        QCOMPARE(QApplication::widgetAt(global), card);
        QCOMPARE(card->cursor().shape(), Qt::PointingHandCursor);
    }

    void a_press_anywhere_is_one_click_data() { parts_data(); }
    void a_press_anywhere_is_one_click() {
        QFETCH(QString, part);
        DeviceCard* card = show_card(phone());
        const QPoint at = point_on(card, part);
        QTest::mouseMove(card, at);
        // Only the press is sent here. The request, the mirroring state and the active colours
        // must all be there before the button comes up, and the release afterwards must not add a
        // second request.
        QTest::mousePress(card, Qt::LeftButton, {}, at);
        QCOMPARE(clicks_.size(), 1);
        QCOMPARE(clicks_.at(0).first, card->device());
        QCOMPARE(clicks_.at(0).second, card);
        QVERIFY(card->is_mirroring());
        QVERIFY(active(card));
        QTest::mouseRelease(card, Qt::LeftButton, {}, at);
        QCOMPARE(clicks_.size(), 1);
    }

    void the_press_counts_not_the_release() {
        DeviceCard* card = show_card(phone());
        QTest::mouseMove(card, point_on(card, QString()));
        // A release without a press before it must count for nothing. The press that follows is
        // then enough on its own, with no release after it.
        QTest::mouseRelease(card, Qt::LeftButton, {}, point_on(card, QString()));
        QCOMPARE(clicks_.size(), 0);
        QTest::mousePress(card, Qt::LeftButton, {}, point_on(card, QString()));
        QCOMPARE(clicks_.size(), 1);
    }

    // Files dragged over a card: it shows that it would take them, and a drop hands them on.
    void dropped_files_are_for_the_card_s_device_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("taken");
        QTest::newRow("one file") << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a.apk"_qs)} << true;
        QTest::newRow("several") << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a.apk"_qs),
                                                QUrl::fromLocalFile(u"/tmp/b.APK"_qs)}
                                 << true;
        QTest::newRow("a web link") << QList<QUrl>{QUrl(u"https://example.com/a.apk"_qs)} << false;
        // One web link among the files refuses the whole drag instead of passing on the part that
        // is local, and the last row shows that an empty list is refused as well.
        QTest::newRow("a file and a link")
            << QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a.apk"_qs), QUrl(u"https://example.com/b.apk"_qs)}
            << false;
        QTest::newRow("nothing") << QList<QUrl>{} << false;
    }
    void dropped_files_are_for_the_card_s_device() {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, taken);
        DeviceCard* card = show_card(phone());
        QList<QStringList> dropped;
        connect(card, &DeviceCard::files_dropped, this,
                [&](const DeviceRecord& device, const QStringList& files) {
                    // A failed QCOMPARE returns from the lambda only, not from the test. The
                    // failure is still recorded, and as nothing is appended the count of drops
                    // below is wrong too.
                    QCOMPARE(device.serial(), phone().serial());
                    dropped.append(files);
                });
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = card->rect().center();
        // The events are built by hand because a real drag needs the platform's own drag loop.
        // They hold a plain pointer to the mime data, so data has to outlive both of them.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &enter);
        // Drag events start out ignored, so an accepted one means that the card took it. The
        // card's drop highlight must agree with that answer.
        QCOMPARE(enter.isAccepted(), taken);
        QCOMPARE(card->is_drop_target(), taken);
        // The drop is sent after a refused drag too. In both cases the card must end up without
        // its highlight, and files_dropped may come only for a drag that was taken.
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &drop);
        QVERIFY(!card->is_drop_target());
        QCOMPARE(dropped.size(), taken ? 1 : 0);
        if (taken) {
            QStringList expected;
            // The signal carries local paths, not URLs, in the order in which they were dragged.
            for (const QUrl& url : urls)
                expected << url.toLocalFile();
            QCOMPARE(dropped.first(), expected);
        }
        QCOMPARE(clicks_.size(), 0);
    }

    // The keyboard reaches the install too: the Menu key or Shift+F10 opens the card's menu.
    void the_menu_key_offers_install_apk_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void the_menu_key_offers_install_apk() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        DeviceCard* card = show_card(phone());
        int asked = 0;
        connect(card, &DeviceCard::install_dialog_requested, this, [&](const DeviceRecord&) { ++asked; });
        card->setFocus(Qt::TabFocusReason);
        // The window may become active a little later, and a key sent before the card has the
        // focus would prove nothing.
        QTRY_VERIFY(card->hasFocus());
        QTest::keyClick(card, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QMenu* menu = nullptr;
        // The assignment sits inside the condition so that each retry looks the menu up again: it
        // may not exist yet when the key event returns. Being found is not enough, it must also be
        // on screen.
        QTRY_VERIFY((menu = card->findChild<QMenu*>(QStringLiteral("cardMenu"))) && menu->isVisible());
        QAction* install = menu->findChild<QAction*>(QStringLiteral("installApkAction"));
        QVERIFY(install);
        QCOMPARE(install->text(), u"Install APK\u2026"_qs);
        // Triggering the action stands for choosing the entry, without having to aim at the menu's
        // geometry. The card only asks for the install dialog here, and the choice must not count
        // as a click on the card.
        install->trigger();
        QCOMPARE(asked, 1);
        QCOMPARE(clicks_.size(), 0);
        menu->close();
        QVERIFY(!card->accessibleDescription().isEmpty());
    }

    // Each piece of work under way is a line along the foot, the oldest lowest, named in the tooltip.
    void the_foot_shows_each_piece_of_work_under_way() {
        DeviceCard* card = show_card(phone());
        // The two sample points sit 5 px and 10 px above the foot, one on each of the two lowest
        // lines. In a card 100 px high they are rows 95 and 90. A change to the thickness or
        // spacing of the lines has to keep them there, or these points must move along.
        const QPoint lowest(card->width() / 2, card->height() - 5);
        const QPoint next = lowest - QPoint(0, 5);
        const auto at = [card](QPoint point) {
            // The grabbed image is in device pixels, so the point is scaled first: at a ratio of
            // 2, (240, 95) is read at (480, 190).
            return card->grab().toImage().pixelColor(point * card->devicePixelRatioF());
        };
        const QColor before = at(lowest);
        QCOMPARE(at(next), before);
        // At 100% the filled part reaches past the middle of the card, where the sample is taken.
        // The point above must be untouched, since there is just one line so far.
        card->show_progress({{u"Installing app.apk 100%"_qs, 100}});
        QCOMPARE(card->progress(), 100);
        QCOMPARE(at(lowest), qcolor(ACCENT));
        QCOMPARE(at(next), before);
        // The older piece comes first in the list and keeps the lowest place. The second is at 0%,
        // so the same middle column shows its empty track and not the accent colour.
        card->show_progress({{u"Installing app.apk 100%"_qs, 100}, {u"Sending a.pdf 0%"_qs, 0}});
        QCOMPARE(card->progress_lines(), 2);
        QCOMPARE(at(lowest), qcolor(ACCENT));
        QCOMPARE(at(next), qcolor(BORDER)); // its track, nothing sent yet
        QCOMPARE(card->progress_text(), u"Installing app.apk 100% \u00B7 Sending a.pdf 0%"_qs);
        QVERIFY2(card->toolTip().contains(u"Sending a.pdf 0%"_qs), qPrintable(card->toolTip()));
        QVERIFY(card->accessibleName().contains(u"Sending a.pdf 0%"_qs));
        card->show_progress({});
        // With no work under way progress() is -1, a value that cannot be mistaken for a piece
        // still at 0%.
        QCOMPARE(card->progress(), -1);
        QCOMPARE(at(lowest), before);
        QCOMPARE(at(next), before);
    }

    // A result line under the name: the card grows by it, shows it as written (an install's reason may
    // quote anything), and is as before once it is cleared.
    void the_result_line_shows_under_the_name_and_goes() {
        DeviceCard* card = show_card(phone());
        if (!QFontMetrics(card->font()).inFontUcs4(u'A'))
            QSKIP("This platform draws no text (Qt's offscreen platform on Windows): no line to lay out");
        const int height = card->height();
        auto* line = card->findChild<QLabel*>(QStringLiteral("resultLabel"));
        // The label exists from the start but is hidden, and a hidden widget takes no room in a
        // layout, so the card has its usual height.
        QVERIFY(line->isHidden());
        const QString text = QStringLiteral("\u2717 <b>a</b>.apk: refused");
        // The text and the explanation both contain tags on purpose. The label must show them as
        // typed, while the tooltip, which is rich text, must carry them escaped.
        card->set_result_line(text, RED, QStringLiteral("app.apk on <i>Pixel</i> failed."));
        // The layout is worked out again after the call returns, so the new height has to be
        // waited for.
        QTRY_VERIFY(card->height() > height);
        QCOMPARE(card->result_line(), text);
        // With automatic format detection Qt could take the tags in this text for markup and drop
        // them from view.
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QVERIFY(line->isVisible());
        const auto* detail = card->findChild<QLabel*>(QStringLiteral("detailLabel"));
        QVERIFY(line->y() > detail->y());
        QCOMPARE(line->x(), detail->x());
        QCOMPARE(line->palette().color(QPalette::WindowText), qcolor(RED));
        QCOMPARE(line->text(), text); // short enough to show whole
        // A long reason is cut where the card ends, not clipped mid-letter.
        const QString longer = text + QStringLiteral(": ") + QString(200, u'x');
        card->set_result_line(longer, RED, QString());
        // result_line() keeps the full text while the label holds the cut one. Code that needs the
        // message must therefore not read it back from the label.
        QCOMPARE(card->result_line(), longer);
        QVERIFY(line->text().endsWith(u'\u2026'));
        // The cut text is measured in the label's own font, with its ellipsis, against the room
        // inside the label.
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width());
        QVERIFY(line->geometry().right() < card->width());
        card->set_result_line(text, RED, QStringLiteral("app.apk on <i>Pixel</i> failed."));
        // Escaped tags prove that the explanation went through as text. Unescaped, they would turn
        // "Pixel" italic and vanish from what the user reads.
        QVERIFY(card->toolTip().contains(QStringLiteral("&lt;i&gt;Pixel&lt;/i&gt;")));
        QVERIFY(card->accessibleName().contains(text));
        // A press anywhere on it is still one click of the card.
        QTest::mouseClick(card, Qt::LeftButton, {}, centre_of(card, QStringLiteral("resultLabel")));
        QCOMPARE(clicks_.size(), 1);
        card->clear_result_line();
        // Clearing must hide the line and not just empty it, as an empty but visible label could
        // still hold the card open.
        QTRY_COMPARE(card->height(), height);
        QCOMPARE(card->result_line(), QString());
        QVERIFY(card->toolTip().isEmpty());
    }

    void other_buttons_do_not_mirror() {
        DeviceCard* card = show_card(phone());
        const QPoint at = centre_of(card, QStringLiteral("nameLabel"));
        QTest::mouseMove(card, at);
        // The middle button neither asks for a mirror nor changes the colours: the card is still
        // merely hovered.
        QTest::mouseClick(card, Qt::MiddleButton, {}, at);
        QCOMPARE(clicks_.size(), 0);
        QVERIFY(hovered(card));
        // The right button opens the card's menu instead.
        QTest::mouseClick(card, Qt::RightButton, {}, at);
        QCOMPARE(clicks_.size(), 0);
        QTRY_VERIFY(card->findChild<QMenu*>(QStringLiteral("cardMenu")));
        card->findChild<QMenu*>(QStringLiteral("cardMenu"))->close();
    }

    // Once active, the card keeps its colours whether the pointer leaves, returns, clicks or
    // double-clicks, and the first click stays the only request. Just one thing in these tests
    // ends that state, a call to reset_state().
    void an_active_card_ignores_the_pointer_and_clicks() {
        DeviceCard* card = show_card(phone());
        const QPoint at = centre_of(card, QStringLiteral("detailLabel"));
        QTest::mouseMove(card, at);
        QTest::mouseClick(card, Qt::LeftButton, {}, at);
        QTest::mouseMove(card, outside(card));
        QVERIFY(active(card));
        QTest::mouseMove(card, at);
        QVERIFY(active(card));
        QTest::mouseClick(card, Qt::LeftButton, {}, at);
        QTest::mouseDClick(card, Qt::LeftButton, {}, at);
        QCOMPARE(clicks_.size(), 1);
        QVERIFY(active(card));
    }

    void a_refused_click_leaves_normal_colours_under_the_pointer() {
        // The card is reset from within its own signal, as when a click is refused on the spot.
        // That demands an order of the card: it must enter the mirroring state before it emits. If
        // it did so afterwards, it would overwrite the reset and stay active.
        on_click_ = [](DeviceCard* card) { card->reset_state(); };
        DeviceCard* card = show_card(phone());
        const QPoint at = centre_of(card, QStringLiteral("iconTile"));
        QTest::mouseMove(card, at);
        QVERIFY(hovered(card));
        QTest::mousePress(card, Qt::LeftButton, {}, at);
        QCOMPARE(clicks_.size(), 1);
        QVERIFY(!card->is_mirroring());
        QVERIFY(card->hasFocus()); // a click focuses the card, but draws no focus ring
        // The pointer is still over the card, yet the reset gives the normal colours and not the
        // hover ones. That is why the end of this test first moves outside: the hover returns with
        // the next enter event.
        QVERIFY(normal(card));
        QTest::mouseRelease(card, Qt::LeftButton, {}, at);
        QVERIFY(normal(card));
        // The next press is a click again, and the next enter brings the hover colours back.
        QTest::mousePress(card, Qt::LeftButton, {}, at);
        QCOMPARE(clicks_.size(), 2);
        QTest::mouseRelease(card, Qt::LeftButton, {}, at);
        QTest::mouseMove(card, outside(card));
        QTest::mouseMove(card, at);
        QVERIFY(hovered(card));
    }

    // A reset is tried from the hovered, the active and the already normal state. The last one
    // matters because a caller may reset a card without knowing whether it was mirroring.
    void reset_state_returns_to_normal_from_any_state() {
        DeviceCard* card = show_card(phone());
        const QPoint at = centre_of(card, QStringLiteral("nameLabel"));
        QTest::mouseMove(card, at);
        card->reset_state();
        QVERIFY(normal(card));
        QTest::mouseClick(card, Qt::LeftButton, {}, at);
        QVERIFY(active(card));
        card->reset_state();
        QVERIFY(normal(card));
        QVERIFY(!card->is_mirroring());
        card->reset_state();
        QVERIFY(normal(card));
    }

    void a_reset_for_a_destroyed_card_does_nothing() {
        QPointer<DeviceCard> card = show_card(phone());
        // Deleting the card also takes it out of its parent's list of children, so the window will
        // not delete it a second time. The QPointer turns null at the same moment, and the guard
        // below skips the call.
        delete card.data();
        if (card) // how a posted reset reaches its card
            card->reset_state();
        QVERIFY(card.isNull());
    }

    void unauthorised_card_warns_hovers_and_ignores_clicks() {
        DeviceCard* card = show_card(unauthorised());
        auto* warning = card->findChild<QLabel*>(QStringLiteral("warningLabel"));
        auto* hint = card->findChild<QLabel*>(QStringLiteral("warningHintLabel"));
        QVERIFY(warning && hint);
        QCOMPARE(warning->text(), QStringLiteral("⚠ Unauthorized"));
        QCOMPARE(hint->text(), QStringLiteral("Allow USB debugging"));
        QVERIFY(draws_in(warning, YELLOW));
        // The warning takes the place of the battery and the hint. Those labels must be absent and
        // not just hidden, since findChild() would find a hidden one.
        QVERIFY(!card->findChild<QLabel*>(QStringLiteral("batteryLabel")));
        QVERIFY(!card->findChild<QLabel*>(QStringLiteral("hintLabel")));
        QCOMPARE(card->cursor().shape(), Qt::PointingHandCursor);

        const QPoint at = centre_of(card, QStringLiteral("warningLabel"));
        QTest::mouseMove(card, at);
        QVERIFY(hovered(card));
        // This click and the Return key after it are both ignored, but the card goes on reacting
        // to the pointer, so the hover colours must survive them.
        QTest::mouseClick(card, Qt::LeftButton, {}, at);
        QVERIFY(hovered(card));
        QTest::keyClick(card, Qt::Key_Return);
        QCOMPARE(background(card), qcolor(BG_CARD_HOVER)); // the key shows the focus ring, nothing more
        QCOMPARE(clicks_.size(), 0);
        QVERIFY(!card->is_mirroring());
    }

    void display_name_data() {
        QTest::addColumn<TextMap>("text");
        QTest::addColumn<QString>("name");
        // Starts with a serial and a status alone and adds the given fields. A row that omits a
        // field thus tests its absence, and a row that gives "" tests an empty value. The values
        // are UTF-8, which the rows with letters beyond ASCII need.
        auto with = [](std::initializer_list<std::pair<const char*, const char*>> fields) {
            QMap<QString, QString> text{{QStringLiteral("serial"), QStringLiteral("SER1")},
                                        {QStringLiteral("status"), QStringLiteral("device")}};
            for (const auto& [key, value] : fields)
                text.insert(QString::fromUtf8(key), QString::fromUtf8(value));
            return text;
        };
        QTest::newRow("maker and model") << with({{"manufacturer", "samsung"}, {"model", "SM-G991B"}})
                                         << QStringLiteral("Samsung SM-G991B");
        QTest::newRow("model starts with the maker")
            << with({{"manufacturer", "HMD Global"}, {"model", "HMD Global Skyline"}})
            << QStringLiteral("HMD Global Skyline");
        // The comparison ignores case, but what is shown is the model exactly as the device
        // reports it.
        QTest::newRow("model starts with the maker, other case")
            << with({{"manufacturer", "Nokia"}, {"model", "nokia G42 5G"}}) << QStringLiteral("nokia G42 5G");
        QTest::newRow("model is the maker")
            << with({{"manufacturer", "fairphone"}, {"model", "Fairphone"}}) << QStringLiteral("Fairphone");
        // "OnePlus" begins with "one", but not as a whole word, so the maker is kept and the name
        // becomes "One OnePlus 9". A plain prefix test would wrongly drop it.
        QTest::newRow("maker only part of the model's first word")
            << with({{"manufacturer", "one"}, {"model", "OnePlus 9"}}) << QStringLiteral("One OnePlus 9");
        QTest::newRow("capitals") << with({{"manufacturer", "ABC"}, {"model", "X1"}})
                                  << QStringLiteral("Abc X1");
        // The maker's first letter is raised and the rest lowered, so inner capitals are lost:
        // HiFone becomes Hifone. The model is left as it is.
        QTest::newRow("mixed case") << with({{"manufacturer", "HiFone"}, {"model", "HF-9"}})
                                    << QStringLiteral("Hifone HF-9");
        QTest::newRow("model never re-cased") << with({{"manufacturer", "oNEPLUS"}, {"model", "oNE a6003"}})
                                              << QStringLiteral("Oneplus oNE a6003");
        // Without a maker there is nothing to join, and the model passes through with its outer
        // spaces. Compare the row on trimming below, where a maker is present.
        QTest::newRow("empty maker: model alone, untrimmed")
            << with({{"manufacturer", ""}, {"model", " Pad 5 "}}) << QStringLiteral(" Pad 5 ");
        QTest::newRow("no maker") << with({{"model", "Pixel 7"}}) << QStringLiteral("Pixel 7");
        // The serial stands in for an absent model and still gets the maker in front of it.
        QTest::newRow("no model: serial")
            << with({{"manufacturer", "google"}}) << QStringLiteral("Google SER1");
        QTest::newRow("nothing: serial") << with({}) << QStringLiteral("SER1");
        // An empty model counts as given, so the serial does not step in. Joining leaves "Xiaomi "
        // and the trim takes the last space away.
        QTest::newRow("empty model kept")
            << with({{"manufacturer", "xiaomi"}, {"model", ""}}) << QStringLiteral("Xiaomi");
        // This row fixes the order of the steps. The first character of " lge" is the space, so
        // raising it changes nothing and the l stays small; the joined " lge G8 " is trimmed only
        // afterwards, to "lge G8".
        QTest::newRow("trimmed both ends")
            << with({{"manufacturer", " lge"}, {"model", "G8 "}}) << QStringLiteral("lge G8");
        QTest::newRow("accented") << with({{"manufacturer", "ÉCLAIR"}, {"model", "Ü1"}})
                                  << QStringLiteral("Éclair Ü1");
        // This single character has a title case form that differs from its upper case one, so
        // upper-casing the first letter would give the wrong result.
        QTest::newRow("digraph takes its title case")
            << with({{"manufacturer", "ǆemal"}, {"model", "m"}}) << QStringLiteral("ǅemal m");
        // These letters take two QChars each. Changing case one QChar at a time would leave them
        // as they were, so the code has to work on whole code points.
        QTest::newRow("beyond the BMP")
            << with({{"manufacturer", "𐐨𐐀𐐀"}, {"model", "m"}}) << QStringLiteral("𐐀𐐨𐐨 m");
        QTest::newRow("markup shown as text") << with({{"manufacturer", "<b>x</b>"}, {"model", "<i>y</i>"}})
                                              << QStringLiteral("<b>x</b> <i>y</i>");
    }
    void display_name() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        QFETCH(TextMap, text);
        QFETCH(QString, name);
        DeviceCard* card = show_card(make_record(text));
        auto* label = card->findChild<QLabel*>(QStringLiteral("nameLabel"));
        QCOMPARE(label->text(), name);
        // Plain text is required here because the name comes from the device, and the row with
        // tags expects to see them as typed.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // Every mark that one_line_for_display() puts in place of a character, and the "…" of a cut.
    static QList<char32_t> display_marks() {
        QList<char32_t> marks;
        const auto add = [&marks](const QString& shown) {
            // Taken apart into code points, since one replaced character may be shown as several,
            // as "^@" is for NUL. Each mark is kept once.
            for (char32_t mark : shown.toUcs4())
                if (!marks.contains(mark))
                    marks.append(mark);
        };
        // Runs each 16-bit value through the function and collects what comes back changed, so a
        // mark added there later is covered without a list to maintain here. The counter is wider
        // than 16 bits for a reason: a char16_t could never exceed 0xFFFF, and the loop would not
        // end.
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            const QString one(QChar(static_cast<char16_t>(c)));
            const QString shown = one_line_for_display(one);
            // A lone surrogate is half of a pair and no character by itself, so whatever it turns
            // into is left out.
            if (!QChar::isSurrogate(c) && shown != one)
                add(shown);
        }
        // 300 letters are long enough to be cut, and the last character of the result is then the
        // mark of the cut.
        add(one_line_for_display(QString(300, u'm')).right(1));
        return marks;
    }

    void marks_have_glyphs_in_the_labels_font_data() {
        QTest::addColumn<QString>("part");
        QTest::newRow("name") << QStringLiteral("nameLabel");
        QTest::newRow("detail") << QStringLiteral("detailLabel");
    }
    void marks_have_glyphs_in_the_labels_font() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        QFETCH(QString, part);
        // The length is passed explicitly because the second character is NUL, at which a search
        // for the end would stop. The 11 units are a, NUL, escape, the four of "[31m", delete,
        // U+009B, U+2028 and z.
        const QString controls = QString::fromUtf16(u"a\0\x1b[31m\x7f\u009b\u2028z", 11);
        // The characters go into both fields because the two labels draw on different ones: the
        // name shows the model, the detail line shows the serial.
        const DeviceRecord record =
            phone().with(QStringLiteral("model"), controls).with(QStringLiteral("serial"), controls);
        DeviceCard* card = show_card(record);
        auto* label = card->findChild<QLabel*>(part);
        // Piece by piece: NUL gives ^@, escape gives ^[ and is followed by the literal [31m,
        // delete gives ^?, U+009B gives the two-character form ^[[ of the same control, and the
        // line separator gives the arrow.
        QVERIFY2(label->text().contains(u"a^@^[[31m^?^[[\u21B5z"), qPrintable(label->text()));
        const QList<char32_t> marks = display_marks();
        // Guards the loop below, which would pass without checking anything if the list came back
        // empty.
        QVERIFY(marks.size() > 3);
        // Fallback fonts count: inFontUcs4 asks every font that Qt would draw the text with.
        const QFontMetrics metrics(label->font());
        if (!metrics.inFontUcs4(u'A'))
            QSKIP("This platform draws every character as a box (Qt's offscreen platform on Windows); "
                  "on Windows the check runs once more on the system's fonts");
        for (char32_t mark : marks)
            QVERIFY2(metrics.inFontUcs4(mark), qPrintable(QStringLiteral("U+%1 in %2")
                                                              .arg(uint(mark), 4, 16, QLatin1Char('0'))
                                                              .arg(label->font().toString())));
    }

    void detail_text_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("detail");
        // Marks a key to be left out of the record. An empty string cannot serve for that, as it
        // is a case of its own: both must drop out of the line together with their separator.
        const QString absent = QStringLiteral("<absent>");
        QTest::newRow("all three") << QStringLiteral("14") << QStringLiteral("1080x2400")
                                   << QStringLiteral("Android 14  ·  1080x2400  ·  SER1");
        QTest::newRow("serial alone") << absent << absent << QStringLiteral("SER1");
        QTest::newRow("empty values left out") << QString() << QString() << QStringLiteral("SER1");
        QTest::newRow("version only")
            << QStringLiteral("8.1.0") << QString() << QStringLiteral("Android 8.1.0  ·  SER1");
        QTest::newRow("resolution only")
            << absent << QStringLiteral("720x1280") << QStringLiteral("720x1280  ·  SER1");
    }
    void detail_text() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        QFETCH(QString, version);
        QFETCH(QString, resolution);
        QFETCH(QString, detail);
        // The model is there so that the name is not the serial. Otherwise the detail line would
        // leave the serial out and none of the rows would match.
        QMap<QString, QString> text{{QStringLiteral("serial"), QStringLiteral("SER1")},
                                    {QStringLiteral("status"), QStringLiteral("device")},
                                    {QStringLiteral("model"), QStringLiteral("Pixel")}};
        if (version != u"<absent>")
            text.insert(QStringLiteral("android_version"), version);
        if (resolution != u"<absent>")
            text.insert(QStringLiteral("resolution"), resolution);
        DeviceCard* card = show_card(make_record(text));
        auto* label = card->findChild<QLabel*>(QStringLiteral("detailLabel"));
        QCOMPARE(label->text(), detail);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // A device known by its serial alone has it as its name, and says it once.
    void a_serial_that_is_the_name_is_not_repeated() {
        DeviceCard* card = show_card(make_record({{QStringLiteral("serial"), QStringLiteral("SER1")},
                                                  {QStringLiteral("status"), QStringLiteral("device")}}));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("nameLabel"))->text(), QStringLiteral("SER1"));
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("detailLabel"))->text(), QString());
        // The accessible name puts a comma between the name and the details. With no details there
        // must be no comma left hanging.
        QCOMPARE(card->accessibleName(), QStringLiteral("SER1"));
    }

    void unauthorised_card_names_its_serial_once_and_says_why() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        DeviceCard* card = show_card(unauthorised());
        // Counted over the texts of all labels together, so it does not matter which one shows the
        // serial, only that it appears once on the whole card.
        int shown = 0;
        for (const QLabel* label : card->findChildren<QLabel*>())
            shown += label->text().count(QStringLiteral("LOCKED"));
        QCOMPARE(shown, 1);
        // The tooltip is markup. Reading it through a QTextDocument gives the words as the user
        // sees them, so the checks do not depend on its tags.
        QTextDocument tip;
        tip.setHtml(card->toolTip());
        const QString why = tip.toPlainText();
        QVERIFY2(why.contains(QStringLiteral("a click does nothing")), qPrintable(why));
        QVERIFY2(why.contains(QStringLiteral("tap Allow")), qPrintable(why));
        card->set_record(phone());
        QVERIFY(card->toolTip().isEmpty()); // allowed: nothing left to explain
    }

    // Texts longer than the card end in "…", whole in the tooltip. Of the detail line, the screen size
    // goes first, then the Android version; the serial is cut (in its middle) only when it does not fit
    // alone. `width`: the card's (432 in the narrowest window); `serial_whole`: it must show whole.
    void long_texts_are_cut_to_fit_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("serial_whole");
        const QString address = QStringLiteral("192.168.100.101:5555");
        const QString long_name =
            QStringLiteral("Galaxy S24 Ultra Enterprise Edition 5G (SM-S928B/DS) Dual SIM");
        const QString mdns = QStringLiteral("adb-28161FDH2000R3-eDXr0N._adb-tls-connect._tcp");
        QTest::newRow("wide") << 1000 << QStringLiteral("Pixel 8") << address << true;
        QTest::newRow("long name, narrowest window") << 432 << long_name << address << true;
        QTest::newRow("narrower") << 360 << QStringLiteral("Pixel 8") << address << true;
        QTest::newRow("a serial too long even alone") << 300 << QStringLiteral("Pixel 8") << mdns << false;
    }
    void long_texts_are_cut_to_fit() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        QFETCH(int, width);
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(bool, serial_whole);
        DeviceRecord record = make_record({{QStringLiteral("serial"), serial},
                                           {QStringLiteral("status"), QStringLiteral("device")},
                                           {QStringLiteral("model"), model},
                                           {QStringLiteral("android_version"), QStringLiteral("14")},
                                           {QStringLiteral("resolution"), QStringLiteral("1440x3120")}},
                                          85);
        DeviceCard* card = show_card(record);
        // The margins take 20 px on each side, so a window 40 px wider than wanted gives the card
        // exactly the width of the row: 472 for 432. The card gets it once the layout has run.
        window_->resize(width + 40, window_->height());
        QTRY_COMPARE(card->width(), width);
        auto* name = card->findChild<QLabel*>(QStringLiteral("nameLabel"));
        auto* line = card->findChild<QLabel*>(QStringLiteral("detailLabel"));
        // Measures with the label's own font and the room it really has. What is expected thus
        // follows from the fonts of the machine and not from fixed pixel counts.
        const auto fits = [](const QLabel* label, const QString& text) {
            return label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width();
        };
        const bool name_fits = fits(name, model);
        // Whether the name fits is worked out first, and the label must agree: a name cut without
        // need fails just as one that runs over.
        QTRY_COMPARE(name->text() == model, name_fits);
        if (!name_fits)
            QVERIFY(name->text().endsWith(u'\u2026') && fits(name, name->text()));
        const QString sep = QStringLiteral("  ·  ");
        // A phone on the network says so before its serial, and keeps saying it while there is room.
        const QString link = is_wifi_serial(serial) ? QStringLiteral("Wi-Fi") + sep : QString();
        // The candidates run from the fullest to the barest, and the first that fits is the
        // expected line. The screen size goes first, then the Android version, then the Wi-Fi
        // note. For a serial that is not on the network the note is empty and the last two
        // candidates are the same.
        const QStringList tries{QStringLiteral("Android 14") + sep + QStringLiteral("1440x3120") + sep + link +
                                    serial,
                                QStringLiteral("Android 14") + sep + link + serial, link + serial, serial};
        QString expected;
        for (const QString& text : tries) {
            if (fits(line, text)) {
                expected = text;
                break;
            }
        }
        if (serial_whole)
            QVERIFY2(line->text().endsWith(serial) && !expected.isEmpty(), qPrintable(line->text()));
        // Nothing fitted, not even the serial alone, so the line must hold a shortened text that
        // does fit. The ellipsis may stand anywhere in it, as the serial is cut in its middle.
        if (expected.isEmpty())
            QVERIFY2(line->text().contains(u'\u2026') && fits(line, line->text()), qPrintable(line->text()));
        else
            QCOMPARE(line->text(), expected);
        QTextDocument tip;
        tip.setHtml(card->toolTip());
        const bool cut = name->text() != model || line->text() != tries.first();
        // Compared with cut and not just checked when true, so a tooltip that merely repeats fully
        // visible texts is a failure as well.
        QCOMPARE(tip.toPlainText().contains(model), cut);
        if (cut)
            // Markup folds the runs of spaces around the dots.
            QVERIFY2(tip.toPlainText().contains(tries.first().simplified()), qPrintable(tip.toPlainText()));
        // Wider again, the texts are whole once more.
        window_->resize(1400, window_->height());
        QTRY_COMPARE(line->text(), tries.first());
        QCOMPARE(name->text(), model);
        QVERIFY(card->toolTip().isEmpty());
    }

    void battery_data() {
        QTest::addColumn<std::optional<int>>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        // The rows sit on both sides of each limit. 31 is still in the accent colour and 30 is
        // yellow; 16 is still yellow and 15 is red.
        QTest::newRow("100") << std::optional<int>(100) << QStringLiteral("🔋 100%") << ACCENT.toString();
        QTest::newRow("31") << std::optional<int>(31) << QStringLiteral("🔋 31%") << ACCENT.toString();
        QTest::newRow("30") << std::optional<int>(30) << QStringLiteral("🔋 30%") << YELLOW.toString();
        QTest::newRow("16") << std::optional<int>(16) << QStringLiteral("🔋 16%") << YELLOW.toString();
        QTest::newRow("15") << std::optional<int>(15) << QStringLiteral("🔋 15%") << RED.toString();
        // Zero is a real level. Code that tests the number instead of whether there is one would
        // drop the label here.
        QTest::newRow("0 is shown") << std::optional<int>(0) << QStringLiteral("🔋 0%") << RED.toString();
        // No level means no label at all, so the test returns before it looks at the text and
        // colour of this row.
        QTest::newRow("no level") << std::optional<int>() << QString() << QString();
    }
    void battery() {
        QFETCH(std::optional<int>, level);
        QFETCH(QString, text);
        QFETCH(QString, color);
        DeviceCard* card = show_card(phone(level));
        auto* label = card->findChild<QLabel*>(QStringLiteral("batteryLabel"));
        QCOMPARE(label != nullptr, level.has_value());
        QVERIFY(card->findChild<QLabel*>(QStringLiteral("hintLabel")));
        if (!label)
            return;
        QCOMPARE(label->text(), text);
        QVERIFY(draws_in(label, color));
        // The other two colours must be missing too, or a label drawn partly in an earlier colour
        // would pass.
        for (QStringView other : {ACCENT, YELLOW, RED})
            if (other != color)
                QVERIFY(!draws_in(label, other));
    }

    void keys_act_as_a_press_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
        QTest::newRow("space") << int(Qt::Key_Space);
    }
    void keys_act_as_a_press() {
        QFETCH(int, key);
        DeviceCard* card = show_card(phone());
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, Qt::Key(key));
        QCOMPARE(clicks_.size(), 1);
        QVERIFY(card->is_mirroring());
        QCOMPARE(background(card), qcolor(BG_CARD_ACTIVE));
        // The card is still mirroring, so the same key again must not send a second request.
        QTest::keyClick(card, Qt::Key(key));
        QCOMPARE(clicks_.size(), 1);
    }

    void a_held_key_is_one_press() {
        // The reset makes the card ready for another press straight away. Without it the mirroring
        // state would swallow the repeats, and the test would pass even if the card took each of
        // them for a press.
        on_click_ = [](DeviceCard* card) { card->reset_state(); };
        DeviceCard* card = show_card(phone());
        card->setFocus(Qt::TabFocusReason);
        QTest::keyPress(card, Qt::Key_Space);
        // The final argument marks the event as an auto-repeat, which is what a key held down
        // produces.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
        QApplication::sendEvent(card, &repeat);
        QApplication::sendEvent(card, &repeat);
        QTest::keyRelease(card, Qt::Key_Space);
        QCOMPARE(clicks_.size(), 1);
    }

    void other_keys_do_nothing() {
        DeviceCard* card = show_card(phone());
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, Qt::Key_A);
        QTest::keyClick(card, Qt::Key_Escape);
        QCOMPARE(clicks_.size(), 0);
    }

    void tab_moves_through_the_cards_in_order() {
        DeviceCard* first = show_card(phone(), 3);
        // The children are listed in the order of creation, which is also the order of the layout,
        // so the focus is expected to go from 0 to 1 to 2 and back to 1.
        const QList<DeviceCard*> cards = window_->findChildren<DeviceCard*>();
        QCOMPARE(cards.size(), 3);
        first->setFocus(Qt::TabFocusReason);
        QVERIFY(cards.at(0)->hasFocus());
        // Sent to whichever widget has the focus, as a real key would be. Sending it to a fixed
        // card would hide a focus that went elsewhere.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(cards.at(1)->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(cards.at(2)->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(cards.at(1)->hasFocus());
    }

    void keyboard_focus_draws_a_ring() {
        DeviceCard* first = show_card(phone(), 2);
        DeviceCard* second = window_->findChildren<DeviceCard*>().at(1);
        const QPoint inner_edge(first->width() / 2, 1); // inside a 1 px border, on a 2 px ring
        // Focus given by the program, as opposed to the Tab key, must leave the card without a
        // ring: the second row of pixels still shows the fill.
        first->setFocus(Qt::OtherFocusReason);
        QVERIFY(first->hasFocus());
        QCOMPARE(pixel(first, inner_edge), qcolor(BG_CARD));

        QTest::keyClick(first, Qt::Key_Tab);
        QVERIFY(second->hasFocus());
        QCOMPARE(pixel(second, inner_edge), qcolor(ACCENT));
        QCOMPARE(border(second), qcolor(ACCENT));
        QCOMPARE(background(second), qcolor(BG_CARD));

        QTest::keyClick(second, Qt::Key_Backtab);
        QVERIFY(first->hasFocus());
        QCOMPARE(pixel(first, inner_edge), qcolor(ACCENT));
        // The ring must go with the focus. The second card has to be repainted when it loses it,
        // or the old ring would stay on screen.
        QCOMPARE(pixel(second, inner_edge), qcolor(BG_CARD));
        QCOMPARE(border(second), qcolor(BORDER));

        // Back to the mouse: the clicked card takes the focus but shows no ring.
        on_click_ = [](DeviceCard* card) { card->reset_state(); };
        // The pointer is used on the card that did not have the ring, so one click checks two
        // things: the first card gives its ring up, and the clicked one takes the focus without
        // drawing one. The hook set above resets the card, as the active colours would otherwise
        // cover the plain fill that is compared.
        QTest::mouseMove(second, point_on(second, QString()));
        QTest::mouseClick(second, Qt::LeftButton, {}, point_on(second, QString()));
        QVERIFY(second->hasFocus());
        QCOMPARE(pixel(first, inner_edge), qcolor(BG_CARD));
        QCOMPARE(pixel(second, inner_edge), qcolor(BG_CARD));
        QVERIFY(normal(second));
    }

    // A newer record of the same device: the card shows what a new card for it would show, and any
    // label it gained is as transparent to the pointer as those built with the card.
    void set_record_data() {
        QTest::addColumn<DeviceRecord>("from");
        QTest::addColumn<DeviceRecord>("to");
        // This record and the next differ from phone() in a single field, so their rows show
        // whether a change to that field alone gets through.
        const DeviceRecord renamed = phone().with(QStringLiteral("model"), QStringLiteral("SM-S911B"));
        const DeviceRecord updated = phone().with(QStringLiteral("android_version"), QStringLiteral("15"));
        QTest::newRow("battery level") << phone(85) << phone(12);
        QTest::newRow("battery level appears") << phone(std::nullopt) << phone(50);
        QTest::newRow("battery level goes") << phone(50) << phone(std::nullopt);
        QTest::newRow("unauthorized to device") << unauthorised() << phone();
        QTest::newRow("device to unauthorized") << phone() << unauthorised();
        QTest::newRow("model") << phone() << renamed;
        QTest::newRow("android version") << phone() << updated;
    }
    void set_record() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        QFETCH(DeviceRecord, from);
        QFETCH(DeviceRecord, to);
        DeviceCard* card = show_card(from);
        card->set_record(to);
        QCOMPARE(card->device(), to);
        // A card built directly from the new record is the measure, so the test holds no expected
        // texts of its own. It has no parent and is never shown, hence the use of isHidden() and
        // sizeHint() below, which work without a window.
        const DeviceCard fresh(nullptr, to);
        for (const QLabel* label : fresh.findChildren<QLabel*>()) {
            const auto shown = card->findChildren<QLabel*>(label->objectName());
            // Exactly one: none would mean that a label was not added, two that an old one was
            // left beside the new.
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.first()->text(), label->text());
            QCOMPARE(shown.first()->palette().color(QPalette::WindowText),
                     label->palette().color(QPalette::WindowText));
            QCOMPARE(shown.first()->isHidden(),
                     label->isHidden()); // an install's result line, until one ends
            // A hidden label has no place on screen, so there is no point at which to ask what
            // lies under the pointer.
            if (label->isHidden())
                continue;
            QVERIFY(shown.first()->isVisible());
            // A label created by the update must let the mouse through like the first ones. If it
            // did not, widgetAt() would return the label, and presses on it could miss the card.
            QCOMPARE(QApplication::widgetAt(shown.first()->mapToGlobal(shown.first()->rect().center())),
                     card);
        }
        // The loop only walks the labels of the fresh card, so a leftover on the updated one, such
        // as the warning after the device was allowed, would go unseen without this count.
        QCOMPARE(card->findChildren<QLabel*>().size(), fresh.findChildren<QLabel*>().size());
        QCOMPARE(card->accessibleName(), fresh.accessibleName());
        QTRY_COMPARE(card->height(), fresh.sizeHint().height());
    }

    void a_newer_record_keeps_the_cards_state() {
        DeviceCard* card = show_card(phone(85), 2);
        DeviceCard* second = window_->findChildren<DeviceCard*>().at(1);
        auto* battery = card->findChild<QLabel*>(QStringLiteral("batteryLabel"));
        auto* name = card->findChild<QLabel*>(QStringLiteral("nameLabel"));

        QTest::mouseMove(card, centre_of(card, QStringLiteral("batteryLabel")));
        QVERIFY(hovered(card));
        card->set_record(phone(20));
        QVERIFY(hovered(card));
        // Kept pointers are compared because replacing a label under a resting pointer could
        // disturb the hover. A change of level must reuse the label that is there.
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("batteryLabel")), battery); // changed, not replaced
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("nameLabel")), name);
        QCOMPARE(battery->text(), QStringLiteral("🔋 20%"));
        QVERIFY(draws_in(battery, YELLOW));
        QVERIFY(!draws_in(battery, ACCENT));

        QTest::mouseClick(card, Qt::LeftButton, {}, centre_of(card, QStringLiteral("nameLabel")));
        QVERIFY(active(card));
        // The record turns unauthorised and back while the card is mirroring. Both changes swap
        // the labels on the right, and neither may end the active state or send a request. The
        // battery pointer taken above is not used from here on, as an unauthorised card has no
        // such label.
        card->set_record(unauthorised());
        QVERIFY(active(card));
        QVERIFY(card->is_mirroring());
        card->set_record(phone(10));
        QVERIFY(active(card));
        QCOMPARE(clicks_.size(), 1);

        second->setFocus(Qt::TabFocusReason);
        const QPoint inner_edge(second->width() / 2, 1);
        QCOMPARE(pixel(second, inner_edge), qcolor(ACCENT));
        // The second card has the focus through the keyboard, and the update must keep both the
        // focus and the ring that shows it.
        second->set_record(phone(64));
        QVERIFY(second->hasFocus());
        QCOMPARE(pixel(second, inner_edge), qcolor(ACCENT));
        QTest::keyClick(second, Qt::Key_Return);
        QCOMPARE(clicks_.size(), 2);
        // The request has to carry the record of the last update. One that kept the record the
        // card was built with would say 85% here instead of 64%.
        QCOMPARE(clicks_.at(1).first, phone(64));
    }

    void an_equal_record_changes_nothing() {
        DeviceCard* card = show_card(phone());
        const QList<QWidget*> parts = card->findChildren<QWidget*>();
        // Equal addresses do not prove that the widgets are the same, as a new part could be
        // allocated where an old one was freed. A QPointer turns null when its own widget dies, so
        // the two checks together rule that out.
        QList<QPointer<QWidget>> guarded(parts.cbegin(), parts.cend());
        card->set_record(phone());
        QCOMPARE(card->findChildren<QWidget*>(), parts);
        for (const auto& part : guarded)
            QVERIFY(!part.isNull());
    }

    void a_device_that_allowed_debugging_takes_clicks() {
        DeviceCard* card = show_card(unauthorised());
        const QPoint at = centre_of(card, QStringLiteral("warningLabel"));
        QTest::mouseMove(card, at);
        QTest::mouseClick(card, Qt::LeftButton, {}, at);
        QCOMPARE(clicks_.size(), 0);
        // The pointer rests on the warning while the update removes that label from under it. The
        // card must remain hovered without a new enter event, and from now on it must take the
        // click that it ignored before.
        card->set_record(phone());
        QVERIFY(hovered(card));
        const QPoint on_battery = centre_of(card, QStringLiteral("batteryLabel"));
        QTest::mouseMove(card, on_battery);
        QVERIFY(hovered(card));
        QTest::mouseClick(card, Qt::LeftButton, {}, on_battery);
        QCOMPARE(clicks_.size(), 1);
        QCOMPARE(clicks_.at(0).first, phone());
        QVERIFY(active(card));
    }

    void assistive_tools_see_a_button_they_can_press() {
        DeviceCard* card = show_card(phone());
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(card);
        QVERIFY(button);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), card->accessibleName());
        QVERIFY(button->actionInterface());
        // The press comes through the accessibility interface, with neither pointer nor key. The
        // card may act on it a little later, so the request is waited for.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(clicks_.size(), 1);
        QVERIFY(active(card));
    }

    void accessible_name_data() {
        QTest::addColumn<DeviceRecord>("record");
        QTest::addColumn<QString>("name");
        // The name, the detail line and the battery are joined with commas, while the detail line
        // keeps the dots between its own parts. A missing level leaves out its whole part, comma
        // included.
        QTest::newRow("battery") << phone(42)
                                 << QStringLiteral(
                                        "Samsung SM-G991B, Android 14  ·  1080x2400  ·  R58M, battery 42%");
        QTest::newRow("no battery") << phone(std::nullopt)
                                    << QStringLiteral("Samsung SM-G991B, Android 14  ·  1080x2400  ·  R58M");
        QTest::newRow("unauthorised")
            << unauthorised() << QStringLiteral("LOCKED, Unauthorized, allow USB debugging");
    }
    void accessible_name() {
        QFETCH(DeviceRecord, record);
        QFETCH(QString, name);
        DeviceCard* card = show_card(record);
        QCOMPARE(card->accessibleName(), name);
        // Strong focus means that both Tab and a click can focus the card, which the tests on keys
        // and on the ring depend on.
        QCOMPARE(card->focusPolicy(), Qt::StrongFocus);
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestDeviceCard)
#include "tst_device_card.moc"
