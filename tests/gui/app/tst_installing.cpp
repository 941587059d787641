#include "AppFixture.h"
#include "core/controller/LumivoController.h"
#include "gui/app/MainWindow.h"
#include "gui/app/Toast.h"
#include "gui/cards/DeviceCard.h"
#include "gui/mirror/InstallPopup.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"
#include "support/TestHost.h"

#include <QCryptographicHash>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

bool any_toast_contains(const MainWindow* w, const QString& part) {
    for (const QString& text : test::toasts(w))
        if (text.contains(part))
            return true;
    return false;
}

// A small file that passes for an APK: a ZIP's local header and some bytes.
QByteArray apk_bytes(int size) {
    QByteArray bytes("PK\x03\x04", 4);
    for (int i = 4; i < size; ++i)
        bytes.append(static_cast<char>(i * 7));
    return bytes;
}

QByteArray sha256_hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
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

} // namespace

class TestInstalling : public QObject, test::AppFixture {
    Q_OBJECT

    // Two devices, ready, with their cards shown; the window's own polling stops once they are there.
    MainWindow* start_with_devices(const QStringList& lines = {u"SER1 device usb:1-1 model:Pixel_7"_s,
                                                               u"SER2 device usb:1-2 model:Galaxy"_s}) {
        use_host(test::FAKE_TOOLS_SYSTEM);
        fake->install_adb();
        fake->install_scrcpy();
        fake->set_listing(lines);
        fake->add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
        fake->add_device_answers(u"SER2"_s, u"Galaxy"_s, 50);
        make_app();
        app->show();
        if (!QTest::qWaitForWindowExposed(app))
            return nullptr;
        if (!QTest::qWaitFor([this, n = lines.size()] { return test::cards(app).size() == n; }, 15000))
            return nullptr;
        return app.data();
    }

    QString write_apk(const QString& name, const QByteArray& bytes) {
        const QString path = fake->path(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    DeviceCard* card_of(const QString& serial) const {
        for (DeviceCard* card : test::cards(app))
            if (card->device().serial() == serial)
                return card;
        return nullptr;
    }
    QString status_text() const { return test::text_of(app, u"apkStatusLabel"_s); }
    QColor status_colour() const {
        auto* label = test::part<QLabel>(app, u"apkStatusLabel"_s);
        label->ensurePolished();
        return label->palette().color(QPalette::WindowText);
    }
    // What reached the device: the sha256 of each complete upload.
    QList<QByteArray> uploads_to(const QByteArray& serial) const {
        QList<QByteArray> hashes;
        for (const auto& upload : fake->server().uploads())
            if (upload.serial == serial && upload.complete)
                hashes << upload.sha256;
        return hashes;
    }
    void close_popups() {
        for (InstallPopup* popup : app->findChildren<InstallPopup*>())
            popup->close();
    }

private Q_SLOTS:
    void cleanup() { QVERIFY2(tear_down(), "a mirror outlived its test"); }

    void a_dropped_apk_is_installed_with_progress_and_a_result() {
        QVERIFY(start_with_devices());
        const QByteArray bytes = apk_bytes(3 * 1024 * 1024);
        const QString apk = write_apk(u"app.apk"_s, bytes);
        QStringList seen;
        connect(controller.get(), &LumivoController::install_progress, this,
                [&](const QString&, int) { seen << status_text(); });
        drop_files(card_of(u"SER1"_s), {apk});
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Success!"_s, 20000);
        QCOMPARE(status_colour(), qcolor(ACCENT));
        QVERIFY(!seen.isEmpty());
        QVERIFY2(seen.first().startsWith(u"Installing app.apk on Pixel 7\u2026 "_s),
                 qPrintable(seen.first()));
        QCOMPARE(uploads_to("SER1"), QList<QByteArray>{sha256_hex(bytes)});
        QVERIFY(uploads_to("SER2").isEmpty());
        QTRY_VERIFY(app->findChild<InstallPopup*>());
        QCOMPARE(card_of(u"SER1"_s)->install_progress(), -1);
        close_popups();
    }

    void a_refusal_is_explained_in_adb_s_words_and_plain_ones() {
        QVERIFY(start_with_devices());
        fake->server().put(u"install-answer_SER1"_s,
                           "Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected]\n");
        drop_files(card_of(u"SER1"_s), {write_apk(u"old.apk"_s, apk_bytes(4096))});
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Failed!"_s, 20000);
        QCOMPARE(status_colour(), qcolor(RED));
        QVERIFY2(any_toast_contains(app, u"old.apk on Pixel 7 failed. INSTALL_FAILED_VERSION_DOWNGRADE: "_s),
                 qPrintable(test::toasts(app).join(u'\n')));
        // Longer than the window is wide: it wraps inside it.
        for (const Toast* toast : app->findChildren<Toast*>(Qt::FindDirectChildrenOnly))
            QVERIFY(app->rect().contains(toast->geometry()));
        // Never retried as a downgrade behind the user's back.
        for (const QByteArray& request : fake->server().device_requests("SER1"))
            QVERIFY2(!request.contains(" -d") && !request.contains("'-d'"), request.constData());
        close_popups();
    }

    // Bad input is refused before anything is sent, with the reason.
    void what_cannot_be_installed_is_refused_at_once_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not an apk") << u"notes.txt"_s << QByteArray("hello") << u"SER1"_s
                                    << u"is not an APK"_s;
        QTest::newRow("not a zip") << u"fake.apk"_s << QByteArray("MZ....") << u"SER1"_s
                                   << u"not a real APK"_s;
        QTest::newRow("empty") << u"empty.apk"_s << QByteArray() << u"SER1"_s << u"is empty"_s;
        QTest::newRow("a bundle") << u"app.apks"_s << apk_bytes(100) << u"SER1"_s << u"not supported yet"_s;
        QTest::newRow("an unauthorized device")
            << u"app.apk"_s << apk_bytes(100) << u"SER3"_s << u"has not allowed USB debugging"_s;
    }
    void what_cannot_be_installed_is_refused_at_once() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, serial);
        QFETCH(QString, reason);
        QVERIFY(start_with_devices({u"SER1 device usb:1-1 model:Pixel_7"_s, u"SER3 unauthorized usb:1-3"_s}));
        drop_files(card_of(serial), {write_apk(name, content)});
        QVERIFY2(any_toast_contains(app, reason), qPrintable(test::toasts(app).join(u'\n')));
        QTest::qWait(50);
        QVERIFY(fake->server().uploads().isEmpty());
        QCOMPARE(status_text(), QString());
    }

    void the_keyboard_reaches_the_install_too() {
        QVERIFY(start_with_devices());
        const QByteArray bytes = apk_bytes(2048);
        const QString apk = write_apk(u"keys.apk"_s, bytes);
        DeviceCard* card = card_of(u"SER2"_s);
        card->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(card->hasFocus());
        QTest::keyClick(card, Qt::Key_Menu);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = card->findChild<QMenu*>(u"cardMenu"_s)) && menu->isVisible());
        menu->findChild<QAction*>(u"installApkAction"_s)->trigger();
        menu->close();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = app->findChild<QFileDialog*>(u"installFileDialog"_s)));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // What choosing the file and pressing Open hands on.
        Q_EMIT dialog->filesSelected({apk});
        dialog->close();
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Success!"_s, 20000);
        QCOMPARE(uploads_to("SER2"), QList<QByteArray>{sha256_hex(bytes)});
        close_popups();
    }

    void a_drop_beside_the_cards_installs_on_every_ready_device_after_a_question() {
        QVERIFY(start_with_devices({u"SER1 device usb:1-1 model:Pixel_7"_s,
                                    u"SER2 device usb:1-2 model:Galaxy"_s, u"SER3 unauthorized usb:1-3"_s}));
        const QByteArray bytes = apk_bytes(8192);
        const QString apk = write_apk(u"all.apk"_s, bytes);
        drop_files(app, {apk});
        QMessageBox* question = nullptr;
        QTRY_VERIFY((question = app->findChild<QMessageBox*>(u"installEverywhereDialog"_s)));
        QVERIFY2(question->text().contains(u"Pixel 7"_s) && question->text().contains(u"Galaxy"_s),
                 qPrintable(question->text()));
        QVERIFY(!question->text().contains(u"SER3"_s));
        QVERIFY(fake->server().uploads().isEmpty()); // nothing before the answer
        question->findChild<QPushButton*>(u"installEverywhereButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(uploads_to("SER1").size() == 1 && uploads_to("SER2").size() == 1, 20000);
        QCOMPARE(uploads_to("SER1").first(), sha256_hex(bytes));
        QVERIFY(uploads_to("SER3").isEmpty());
        QTRY_VERIFY(app->findChildren<InstallPopup*>().size() == 2);
        close_popups();
    }

    void installs_on_one_device_wait_their_turn() {
        QVERIFY(start_with_devices());
        // The first install's verdict never comes: the second waits behind it, and the bar says so.
        fake->server().put(u"install-answer_SER1.hang"_s, "");
        drop_files(card_of(u"SER1"_s), {write_apk(u"one.apk"_s, apk_bytes(1024))});
        drop_files(card_of(u"SER1"_s), {write_apk(u"two.apk"_s, apk_bytes(1024))});
        QTRY_VERIFY_WITH_TIMEOUT(status_text().contains(u"(1 more waiting)"_s), 10000);
        QVERIFY2(status_text().startsWith(u"Installing one.apk on Pixel 7"_s), qPrintable(status_text()));
        QCOMPARE(controller->installs_waiting(u"SER1"_s), 1);
        QVERIFY(card_of(u"SER1"_s)->install_progress() >= 0);
    }
};

QTEST_MAIN(TestInstalling)
#include "tst_installing.moc"
