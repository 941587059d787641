/*
 * Tests sending files to phones and taking screenshots through the window itself, by drops, keys
 * and menus. start_with_devices() brings up the fixture's two phones and a folder for pictures; a
 * test then acts on a card or the window and waits for the result. What reached a phone is read
 * from the fake server's record of uploads and compared by path and SHA-256, while the user's side
 * is read from the card, its tooltip, the status text and the toasts. The files put() on the
 * server beforehand decide what a phone claims to hold already.
 */
#include "AppFixture.h"
#include "core/controller/LumivoController.h"
#include "core/files/DeviceFiles.h"
#include "gui/app/FileFeedback.h"
#include "gui/app/MainWindow.h"
#include "gui/app/Toast.h"
#include "gui/cards/DeviceCard.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"
#include "support/ApkBuilder.h"
#include "support/ControllerParts.h"
#include "support/LoopTurns.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// The same lower-case hex form as the server's record of an upload, so that arrived() can be
// compared as plain text.
QString sha256_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TestFilesInWindow : public QObject, test::AppFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> pictures_;

    // The fixture's two phones, with screenshots saved in a folder of the test's own.
    MainWindow* start_with_devices() {
        // A new folder for each test, so a picture saved by one is not counted by the next.
        pictures_ = std::make_unique<QTemporaryDir>();
        if (!AppFixture::start_with_devices())
            return nullptr;
        // The folder "Lumivo" is not created here, so the first screenshot also depends on the app
        // making it. It is where pictures() looks.
        controller->set_screenshot_dir(pictures_->filePath(u"Lumivo"_s));
        return app.data();
    }
    // The pushes that arrived whole on a device, as "PATH SHA256".
    QStringList arrived(const QByteArray& serial) const {
        QStringList lines;
        // Uploads that were cut off are left out, so a path in this list stands for a file that
        // arrived to its last byte.
        for (const auto& upload : fake->server().uploads())
            if (upload.serial == serial && upload.complete)
                lines << QString::fromUtf8(upload.target.mid(5) + ' ' + upload.sha256);
        return lines;
    }
    // Finds the toast that offers an action. Plain messages have no button and are passed over;
    // null means that no such toast is up yet, which lets callers wait on it.
    Toast* toast_with_button() const {
        for (Toast* toast : app->findChildren<Toast*>(Qt::FindDirectChildrenOnly))
            if (toast->findChild<QPushButton*>(u"toastButton"_s))
                return toast;
        return nullptr;
    }
    QStringList pictures() const {
        // Hidden files are included, so a temporary file left behind under a dot name would be
        // noticed. A folder that does not exist gives an empty list.
        return QDir(pictures_->filePath(u"Lumivo"_s)).entryList(QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    // The app goes before the folder, so nothing is still writing pictures when the folder is
    // deleted.
    void cleanup() {
        QVERIFY2(tear_down(), "a mirror outlived its test");
        pictures_.reset();
    }

    void a_file_dropped_on_a_card_goes_to_its_download_folder() {
        QVERIFY(start_with_devices());
        // The phone says it already has a notes.txt in Download, which forces the new file to take
        // another name.
        fake->server().put(u"storage_SER1"_s, "/sdcard/Download/notes.txt\n");
        // 300 KiB does not fit in one block of adb's sync protocol, which carries at most 64 KiB:
        // this takes five.
        const QByteArray bytes(300 * 1024, 'n');
        QStringList seen;
        connect(controller.get(), &LumivoController::activity_changed, this, [&] {
            if (!status_text().isEmpty())
                seen << status_text();
        });
        test::drop_files(card_of(u"SER1"_s), {write_file(u"notes.txt"_s, bytes)});
        // The line names the file as it was dropped; the name it got on the phone is in the
        // tooltip.
        QTRY_COMPARE_WITH_TIMEOUT(card_of(u"SER1"_s)->result_line(),
                                  u"\u2713 notes.txt sent to Download"_s, 20000);
        QVERIFY(!seen.isEmpty());
        // Only the beginning is compared, as the percentage in the first text depends on timing.
        QVERIFY2(seen.first().startsWith(u"Sending notes.txt to Pixel 7\u2026 "_s), qPrintable(seen.first()));
        // Never over the file already there.
        QCOMPARE(arrived("SER1"), QStringList{u"/sdcard/Download/notes (1).txt "_s + sha256_hex(bytes)});
        QVERIFY2(card_of(u"SER1"_s)->toolTip().contains(u"/sdcard/Download/notes (1).txt"_s),
                 qPrintable(card_of(u"SER1"_s)->toolTip()));
        // The scan request carries a file URL, so the space in "notes (1).txt" has become %20
        // while the brackets stay as they are.
        QCOMPARE(fake->server().media_scans("SER1"),
                 QList<QByteArray>{"file:///sdcard/Download/notes%20(1).txt"});
        // A finished send leaves -1, which is different from 0, a send that has just begun.
        QCOMPARE(card_of(u"SER1"_s)->progress(), -1);
        QVERIFY(arrived("SER2").isEmpty());
    }

    // Drag sources send folders as "Box/inner/..": the card names the folder, which goes into
    // Download under a name of its own.
    void a_folder_dropped_with_dots_is_named_and_stays_in_download() {
        QVERIFY(start_with_devices());
        // Box is taken, so the folder must become "Box (1)". The phone's own topfile.txt lies
        // directly in Download, where the folder's contents would end up if the ".." made its name
        // get lost.
        fake->server().put(u"storage_SER1"_s, "/sdcard/Download/Box/old.txt\n/sdcard/Download/topfile.txt\n");
        const QByteArray bytes("top");
        QVERIFY(!write_file(u"Box/topfile.txt"_s, bytes).isEmpty());
        // The inner folder must exist for "Box/inner/.." to lead back to Box. It is empty, so it
        // adds no upload.
        QVERIFY(QDir().mkpath(fake->path(u"Box/inner"_s)));
        test::drop_files(card_of(u"SER1"_s), {fake->path(u"Box/inner/.."_s)});
        QTRY_COMPARE_WITH_TIMEOUT(card_of(u"SER1"_s)->result_line(), u"\u2713 Box sent to Download"_s,
                                  20000);
        // Only the folder is renamed; the file inside keeps its name, as nothing in the new folder
        // can clash with it.
        QCOMPARE(arrived("SER1"),
                 QStringList{u"/sdcard/Download/Box (1)/topfile.txt "_s + sha256_hex(bytes)});
    }

    // A folder of many files is looked through a few entries per turn: meanwhile the window goes on and
    // shows the send under way, and then the folder arrives whole.
    void a_large_folder_is_walked_while_the_window_goes_on() {
        QVERIFY(start_with_devices());
        FileSend::Timing timing;
        // One entry per turn makes the walk of 120 files last well past the 60th turn, where the
        // window is looked at.
        timing.walk_batch = 1;
        test::ControllerParts::files(*controller)->set_timing(timing);
        QStringList wanted;
        for (int i = 0; i < 120; ++i) {
            const QByteArray bytes = "photo " + QByteArray::number(i);
            QVERIFY(!write_file(u"Camera/IMG_%1.jpg"_s.arg(i), bytes).isEmpty());
            wanted << u"/sdcard/Download/Camera/IMG_%1.jpg "_s.arg(i) + sha256_hex(bytes);
        }
        // Both lists are sorted before they are compared, because the order in which the files are
        // sent is no part of the promise.
        wanted.sort();
        DeviceCard* card = card_of(u"SER1"_s);
        test::drop_files(card, {fake->path(u"Camera"_s)});
        test::LoopTurns turns;
        QString shown;
        // Starting values that fail the checks below: if the callback never ran, progress would
        // still be -2 and listed still true.
        int progress = -2;
        bool listed = true;
        turns.at(60, [&] {
            shown = status_text();
            progress = card->progress();
            // A "sync:" request means that the app has begun to talk to the phone about files. At
            // this turn the walk must still be going on, so none is expected.
            listed = fake->server().device_requests("SER1").contains("sync:");
        });
        QTRY_COMPARE_WITH_TIMEOUT(card->result_line(), u"\u2713 Camera sent to Download"_s, 30000);
        QVERIFY2(!listed, "the folder was walked before the window's 60th turn");
        QCOMPARE(shown, u"Sending Camera to Pixel 7\u2026 0%"_s);
        QCOMPARE(progress, 0);
        QStringList got = arrived("SER1");
        got.sort();
        QCOMPARE(got, wanted);
    }

    // An APK and another file dropped together: the install and the send run side by side, and the
    // card shows both, a line each along its foot and both named, then the result that came last.
    void apps_and_other_files_dropped_together_are_installed_and_sent() {
        QVERIFY(start_with_devices());
        const QByteArray apk = test::apk_bytes(test::TestManifest{}, 4096);
        // The zip starts with the same four bytes as an APK, which is a zip as well, and still has
        // to be sent as a file.
        const QStringList files{write_file(u"app.apk"_s, apk), write_file(u"maps.zip"_s, "PK\x03\x04 maps")};
        DeviceCard* card = card_of(u"SER2"_s);
        // Two points at half the card's width, 5 and 10 pixels above its lower edge, one for each
        // progress line.
        const QPoint lowest(card->width() / 2, card->height() - 5);
        const QPoint next = lowest - QPoint(0, 5);
        const auto colour_at = [card](QPoint point) {
            // The grabbed image is in device pixels: at a ratio of 2 the point (100, 50) lies at
            // (200, 100).
            return card->grab().toImage().pixelColor(point * card->devicePixelRatioF());
        };
        // Taken before the drop, to show later that the upper line has gone and the card's own
        // colour is back.
        const QColor ground = colour_at(next);
        QSignalSpy results(controller.get(), &LumivoController::result_finished);
        test::drop_files(card, files);
        // Read straight after the drop, with no event loop turn in between, so both texts still
        // stand at 0%.
        QCOMPARE(card->progress_text(), u"Installing app.apk 0% \u00B7 Sending maps.zip 0%"_s);
        QCOMPARE(card->progress_lines(), 2);
        // At 0% neither line is filled as far as the middle, so both points show the colour of the
        // empty track.
        QCOMPARE(colour_at(lowest), qcolor(BORDER));
        QCOMPARE(colour_at(next), qcolor(BORDER));
        QVERIFY2(card->toolTip().contains(u"Installing app.apk 0% \u00B7 Sending maps.zip 0%"_s),
                 qPrintable(card->toolTip()));
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(card->progress_lines(), 0, 20000);
        QCOMPARE(colour_at(next), ground);
        // Either of the two may finish last. The expected line is therefore taken from the last
        // result the controller reported, not from a fixed order.
        const auto last = results.last().at(1).value<ActivityResult>();
        QCOMPARE(card->result_line(), last.kind == ActivityKind::install ? u"\u2713 app.apk installed"_s
                                                                          : u"\u2713 maps.zip sent to Download"_s);
        QTRY_COMPARE_WITH_TIMEOUT(fake->server().uploads().size(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(fake->server().media_scans("SER2").size() == 1, 20000);
        QStringList targets;
        for (const auto& upload : fake->server().uploads())
            targets << QString::fromUtf8(upload.target);
        // One target of each sort: the APK went through an install and left no copy in Download,
        // and the zip was pushed.
        targets.sort();
        QCOMPARE(targets, (QStringList{u"install"_s, u"sync /sdcard/Download/maps.zip"_s}));
    }

    void files_dropped_beside_the_cards_go_to_every_device_after_a_question() {
        QVERIFY(start_with_devices());
        const QString photo = write_file(u"trip/photo.jpg"_s, "a photo");
        // Dropped on the window and not on a card, so no phone is chosen. absolutePath() of the
        // photo is its folder, which makes this a drop of "trip".
        test::drop_files(app, {QFileInfo(photo).absolutePath()});
        QMessageBox* question = nullptr;
        // The assignment is repeated on every try, so question is set as soon as the dialog
        // exists.
        QTRY_VERIFY((question = app->findChild<QMessageBox*>(u"installEverywhereDialog"_s)));
        QCOMPARE(question->windowTitle(), u"Send to Every Device?"_s);
        QVERIFY2(question->text().startsWith(u"Send trip to the Download folder of "_s),
                 qPrintable(question->text()));
        // Nothing may leave before the question is answered.
        QVERIFY(fake->server().uploads().isEmpty());
        question->findChild<QPushButton*>(u"installEverywhereButton"_s)->click();
        const QString expected = u"/sdcard/Download/trip/photo.jpg "_s + sha256_hex("a photo");
        QTRY_COMPARE_WITH_TIMEOUT(arrived("SER1"), QStringList{expected}, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(arrived("SER2"), QStringList{expected}, 20000);
    }

    void send_files_from_the_menu_and_its_keys_data() {
        QTest::addColumn<bool>("keys");
        QTest::newRow("the menu") << false;
        QTest::newRow("Ctrl+Shift+O") << true;
    }
    void send_files_from_the_menu_and_its_keys() {
        QFETCH(bool, keys);
        QVERIFY(start_with_devices());
        DeviceCard* card = card_of(u"SER2"_s);
        // Keys go to the card with the focus, and that is what picks SER2 as the target for both
        // ways in.
        card->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(card->hasFocus());
        if (keys) {
            QTest::keyClick(card, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QTest::keyClick(card, Qt::Key_Menu);
            QMenu* menu = nullptr;
            QTRY_VERIFY((menu = card->findChild<QMenu*>(u"cardMenu"_s)) && menu->isVisible());
            QAction* send = menu->findChild<QAction*>(u"sendFilesAction"_s);
            // findChild() sees only actions that the menu owns. One that is merely shown in it has
            // another parent and is found through the menu's own list.
            if (!send)
                for (QAction* action : menu->actions())
                    if (action->objectName() == u"sendFilesAction"_s)
                        send = action;
            QVERIFY(send);
            QCOMPARE(send->text(), u"Send Files\u2026"_s);
            send->trigger();
            menu->close();
        }
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = app->findChild<QFileDialog*>(u"sendFileDialog"_s)));
        // The dialog must allow several files at once, and existing ones only.
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // An APK chosen here is sent as a file, not installed.
        const QString apk = write_file(u"keep.apk"_s, "PK\x03\x04 kept");
        // The choice is reported through the dialog's own signal, which spares the test from
        // working the file list by hand.
        Q_EMIT dialog->filesSelected({apk});
        dialog->close();
        QTRY_COMPARE_WITH_TIMEOUT(arrived("SER2").size(), 1, 20000);
        QVERIFY(arrived("SER2").first().startsWith(u"/sdcard/Download/keep.apk "_s));
        // The other phone is connected as well and must get nothing.
        QVERIFY(arrived("SER1").isEmpty());
    }

    void ctrl_s_saves_a_screenshot_copies_it_and_offers_its_folder() {
        QVERIFY(start_with_devices());
        QList<QUrl> opened;
        // Stands in for the system's file manager: the button's target is recorded and no window
        // opens on the machine that runs the test.
        app->findChild<FileFeedback*>()->set_folder_opener([&](const QUrl& url) { opened << url; });
        DeviceCard* card = card_of(u"SER1"_s);
        card->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(card->hasFocus());
        QTest::keyClick(card, Qt::Key_S, Qt::ControlModifier);
        Toast* toast = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((toast = toast_with_button()), 20000);
        const QStringList saved = pictures();
        QCOMPARE(saved.size(), 1);
        // The name starts with the model and the serial, so pictures of two phones of one model
        // can be told apart.
        QVERIFY2(saved.first().startsWith(u"Pixel 7 SER1 "_s) && saved.first().endsWith(u".png"_s),
                 qPrintable(saved.first()));
        QFile file(pictures_->filePath(u"Lumivo/"_s + saved.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds the phone's bytes as they came, not a picture decoded and written again.
        QCOMPARE(file.readAll(), test::FakeAdbServer::known_png());
        QVERIFY2(toast->findChild<QLabel*>(u"toastLabel"_s)->text().contains(saved.first()) &&
                     toast->findChild<QLabel*>(u"toastLabel"_s)->text().endsWith(u", and copied"_s),
                 qPrintable(toast->findChild<QLabel*>(u"toastLabel"_s)->text()));
        const QImage copied = QApplication::clipboard()->image();
        // The known picture is 2 by 2 pixels with a red one at the top left, enough to show that
        // the clipboard holds the picture and not its path.
        QCOMPARE(copied.size(), QSize(2, 2));
        QCOMPARE(copied.pixelColor(0, 0), QColor(255, 0, 0));
        toast->findChild<QPushButton*>(u"toastButton"_s)->click();
        // The button opens the folder of the picture, not the picture itself.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(pictures_->filePath(u"Lumivo"_s))});
    }

    void a_phone_that_sends_no_picture_is_told_and_leaves_no_file() {
        QVERIFY(start_with_devices());
        // The phone answers with a line of text where a PNG is expected. The toast must quote that
        // line, and nothing may be saved.
        fake->server().put(u"screencap_SER1"_s, "Capturing failed.\n");
        DeviceCard* card = card_of(u"SER1"_s);
        card->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(card->hasFocus());
        QTest::keyClick(card, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!test::toasts(app).isEmpty(), 20000);
        const QString text = test::toasts(app).join(u'\n');
        QVERIFY2(text.contains(u"No screenshot of Pixel 7"_s) && text.contains(u"locked"_s) &&
                     text.contains(u"Capturing failed."_s),
                 qPrintable(text));
        // With no picture there is no folder to offer, so the message comes without a button.
        QVERIFY(!toast_with_button());
        QCOMPARE(pictures(), QStringList());
    }
};

QTEST_MAIN(TestFilesInWindow)
#include "tst_files_in_window.moc"
