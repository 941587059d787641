#include "AppFixture.h"
#include "core/controller/LumivoController.h"
#include "core/controller/ShutdownSignals.h"
#include "gui/app/InstallFeedback.h"
#include "gui/app/InstallSummary.h"
#include "gui/app/MainWindow.h"
#include "gui/app/StatusMessages.h"
#include "gui/app/Toast.h"
#include "gui/cards/DeviceCard.h"
#include "gui/mirror/InstallPopup.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"
#include "support/ApkBuilder.h"
#include "support/PlatformText.h"
#include "support/ControllerParts.h"
#include "support/TestHost.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <csignal>

using namespace lumivo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(lumivo::FilesOrigin)

namespace {

bool any_toast_contains(const MainWindow* w, const QString& part) {
    for (const QString& text : test::toasts(w))
        if (text.contains(part))
            return true;
    return false;
}

// An APK of about `size` bytes: a ZIP with a compiled manifest (of `split` of `package`) and a payload.
QByteArray apk_bytes(int size, const QString& split = {}, const QString& package = u"com.example.app"_s) {
    test::TestManifest manifest;
    manifest.package = package;
    manifest.split = split;
    return test::apk_bytes(manifest, size);
}

QByteArray sha256_hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestInstalling : public QObject, test::AppFixture {
    Q_OBJECT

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
    int installs_waiting(const QString& serial) const {
        const auto install = controller->activity(serial).of(ActivityKind::install);
        return install ? install->waiting : 0;
    }
    QString result_line(const QString& serial) const { return card_of(serial)->result_line(); }
    // The texts of the summary's rows, "device | file | result" each.
    QStringList summary_rows(const InstallSummary* summary) const {
        const QList<QLabel*> devices = summary->findChildren<QLabel*>(u"summaryDevice"_s);
        const QList<QLabel*> files = summary->findChildren<QLabel*>(u"summaryFile"_s);
        const QList<QLabel*> results = summary->findChildren<QLabel*>(u"summaryResult"_s);
        QStringList rows;
        for (qsizetype i = 0; i < devices.size(); ++i)
            rows << devices.at(i)->text() + u" | "_s + files.value(i)->text() + u" | "_s +
                        results.value(i)->text();
        rows.sort();
        return rows;
    }

private Q_SLOTS:
    void cleanup() { QVERIFY2(tear_down(), "a mirror outlived its test"); }

    void a_dropped_apk_is_installed_with_progress_and_a_result() {
        QVERIFY(start_with_devices());
        const QByteArray bytes = apk_bytes(3 * 1024 * 1024);
        const QString apk = write_file(u"app.apk"_s, bytes);
        QStringList seen;
        connect(controller.get(), &LumivoController::activity_changed, this, [&] {
            if (controller->activity(u"SER1"_s).of(ActivityKind::install))
                seen << status_text();
        });
        test::drop_files(card_of(u"SER1"_s), {apk});
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Success!"_s, 20000);
        QCOMPARE(status_colour(), qcolor(ACCENT));
        QVERIFY(!seen.isEmpty());
        QVERIFY2(seen.first().startsWith(u"Installing app.apk on Pixel 7\u2026 "_s),
                 qPrintable(seen.first()));
        // Once every byte has gone, the package manager is at work: no "100%" standing for it.
        QCOMPARE(seen.last(), u"Verifying on Pixel 7\u2026"_s);
        QVERIFY2(!seen.join(u'\n').contains(u"100%"_s), qPrintable(seen.join(u'\n')));
        QCOMPARE(uploads_to("SER1"), QList<QByteArray>{sha256_hex(bytes)});
        QVERIFY(uploads_to("SER2").isEmpty());
        QCOMPARE(card_of(u"SER1"_s)->progress(), -1);
        QCOMPARE(result_line(u"SER1"_s), u"\u2713 app.apk installed"_s);
        QCOMPARE(result_line(u"SER2"_s), QString());
        // One install: its card and the bar say it all, with no popup to close.
        QTest::qWait(50);
        QVERIFY(app->findChildren<InstallPopup*>().isEmpty());
        QVERIFY(app->findChildren<InstallSummary*>().isEmpty());
    }

    void a_refusal_is_explained_in_adb_s_words_and_plain_ones() {
        QVERIFY(start_with_devices());
        fake->server().put(u"install-answer_SER1"_s,
                           "Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected]\n");
        test::drop_files(card_of(u"SER1"_s), {write_file(u"old.apk"_s, apk_bytes(4096))});
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Failed!"_s, 20000);
        QCOMPARE(status_colour(), qcolor(RED));
        QVERIFY2(any_toast_contains(app, u"old.apk on Pixel 7 failed. INSTALL_FAILED_VERSION_DOWNGRADE: "_s),
                 qPrintable(test::toasts(app).join(u'\n')));
        // Longer than the window is wide: it wraps inside it.
        for (const Toast* toast : app->findChildren<Toast*>(Qt::FindDirectChildrenOnly))
            QVERIFY(app->rect().contains(toast->geometry()));
        // What stays: the reason on the card, whole in its tooltip, as plain text.
        QVERIFY2(result_line(u"SER1"_s).startsWith(u"\u2717 old.apk: INSTALL_FAILED_VERSION_DOWNGRADE"_s),
                 qPrintable(result_line(u"SER1"_s)));
        const QString tip = card_of(u"SER1"_s)->toolTip();
        QVERIFY2(tip.contains(u"old.apk on Pixel 7 failed. INSTALL_FAILED_VERSION_DOWNGRADE: "_s),
                 qPrintable(tip));
        QCOMPARE(card_of(u"SER1"_s)->findChild<QLabel*>(u"resultLabel"_s)->textFormat(),
                 Qt::PlainText);
        QVERIFY(app->findChildren<InstallPopup*>().isEmpty());
        // Never retried as a downgrade behind the user's back.
        for (const QByteArray& request : fake->server().device_requests("SER1"))
            QVERIFY2(!request.contains(" -d") && !request.contains("'-d'"), request.constData());
    }

    // A failure's reason, said once and as a sentence: the package manager's code with what it means,
    // or, without a code, the explanation written for what went wrong rather than the low-level words
    // for the same thing.
    void a_failure_says_its_reason_once_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("reason");
        using P = InstallResult::Problem;
        QTest::addColumn<int>("problem");
        QTest::newRow("connection lost")
            << QString() << u"the connection closed before the device answered"_s
            << u"The connection to the device was lost; was it unplugged?"_s
            << u"The connection to the device was lost; was it unplugged?"_s << int(P::connection_lost);
        QTest::newRow("a message alone") << QString() << u"the device refused the file"_s << QString()
                                         << u"The device refused the file"_s << int(P::device_refused);
        QTest::newRow("a code and what it means")
            << u"INSTALL_FAILED_OLDER_SDK"_s << u"Failure [INSTALL_FAILED_OLDER_SDK]"_s
            << u"The app needs a newer Android."_s
            << u"INSTALL_FAILED_OLDER_SDK: The app needs a newer Android."_s << int(P::package_manager);
        QTest::newRow("a code alone") << u"INSTALL_FAILED_X"_s << u"Failure [INSTALL_FAILED_X]"_s << QString()
                                      << u"INSTALL_FAILED_X"_s << int(P::package_manager);
    }
    void a_failure_says_its_reason_once() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, explanation);
        QFETCH(QString, reason);
        QFETCH(int, problem);
        QVERIFY(start_with_devices());
        InstallResult result;
        result.problem = static_cast<InstallResult::Problem>(problem);
        result.code = code;
        result.message = message;
        result.explanation = explanation;
        // As the queue says it: the controller tells the window in its own words.
        Q_EMIT test::ControllerParts::installs(*controller)->finished(1, u"SER1"_s, result);
        const QString expected = u"The install on Pixel 7 failed. "_s + reason;
        QVERIFY2(test::toasts(app).contains(expected), qPrintable(test::toasts(app).join(u'\n')));
        QTextDocument tip;
        tip.setHtml(card_of(u"SER1"_s)->toolTip());
        QCOMPARE(tip.toPlainText(), expected);
    }

    // An unauthorized device is refused with a hint that fits the way the files came.
    void a_refusal_says_to_try_again_the_same_way_data() {
        QTest::addColumn<FilesOrigin>("origin");
        QTest::addColumn<QString>("again");
        QTest::newRow("dropped") << FilesOrigin::dropped << u"then drop the APK again."_s;
        QTest::newRow("chosen") << FilesOrigin::chosen_as_apps << u"then choose Install APK\u2026 again."_s;
    }
    void a_refusal_says_to_try_again_the_same_way() {
        QFETCH(FilesOrigin, origin);
        QFETCH(QString, again);
        use_host(u"FreeBSD"_s);
        make_app();
        const DeviceRecord locked({{u"serial"_s, u"LOCKED"_s}, {u"status"_s, u"unauthorized"_s}});
        const QStringList refusals = controller->take_files({locked}, {u"/nowhere/app.apk"_s}, origin);
        QCOMPARE(refusals.size(), 1);
        const QString& why = refusals.first();
        QVERIFY2(why.endsWith(again), qPrintable(why));
        QCOMPARE(why.count(u"again"_s), 1);
    }

    // Bad input is refused before anything is sent, with the reason.
    void what_cannot_be_installed_is_refused_at_once_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("reason");
        QTest::newRow("any file, for a device that has not allowed this computer")
            << u"notes.txt"_s << QByteArray("hello") << u"SER3"_s << u"has not allowed USB debugging"_s;
        QTest::newRow("not a zip") << u"fake.apk"_s << QByteArray("MZ....") << u"SER1"_s
                                   << u"not a real APK"_s;
        QTest::newRow("empty") << u"empty.apk"_s << QByteArray() << u"SER1"_s << u"is empty"_s;
        QTest::newRow("a bundle without an APK")
            << u"app.apks"_s << apk_bytes(100) << u"SER1"_s << u"app.apks holds no APK"_s;
        QList<test::ZipItem> shared{{u"base.apk"_s, apk_bytes(4096)}, {u"split1.apk"_s, apk_bytes(4096)}};
        QTest::newRow("a bundle whose records share one APK")
            << u"shared.apks"_s << test::sharing_first_body(test::zip_bytes(shared)) << u"SER1"_s
            << u"shared.apks cannot be installed: its entries \"base.apk\" and \"split1.apk\" share their data"_s;
        QTest::newRow("an APK without a manifest")
            << u"bare.apk"_s << test::zip_bytes({{u"classes.dex"_s, "dex"}}) << u"SER1"_s
            << u"bare.apk is not an app: it has no AndroidManifest.xml."_s;
        QTest::newRow("an unauthorized device")
            << u"app.apk"_s << apk_bytes(100) << u"SER3"_s << u"has not allowed USB debugging"_s;
    }
    void what_cannot_be_installed_is_refused_at_once() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, serial);
        QFETCH(QString, reason);
        QVERIFY(start_with_devices({u"SER1 device usb:1-1 model:Pixel_7"_s, u"SER3 unauthorized usb:1-3"_s}));
        test::drop_files(card_of(serial), {write_file(name, content)});
        QVERIFY2(any_toast_contains(app, reason), qPrintable(test::toasts(app).join(u'\n')));
        QTest::qWait(50);
        QVERIFY(fake->server().uploads().isEmpty());
        QCOMPARE(status_text(), QString());
    }

    void the_keyboard_reaches_the_install_too() {
        QVERIFY(start_with_devices());
        const QByteArray bytes = apk_bytes(2048);
        const QString apk = write_file(u"keys.apk"_s, bytes);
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
    }

    void a_drop_beside_the_cards_installs_on_every_ready_device_after_a_question() {
        QVERIFY(start_with_devices({u"SER1 device usb:1-1 model:Pixel_7"_s,
                                    u"SER2 device usb:1-2 model:Galaxy"_s, u"SER3 unauthorized usb:1-3"_s}));
        const QByteArray bytes = apk_bytes(8192);
        const QString apk = write_file(u"all.apk"_s, bytes);
        test::drop_files(app, {apk});
        QMessageBox* question = nullptr;
        QTRY_VERIFY((question = app->findChild<QMessageBox*>(u"installEverywhereDialog"_s)));
        QVERIFY2(question->text().contains(u"Pixel 7"_s) && question->text().contains(u"Galaxy"_s),
                 qPrintable(question->text()));
        QVERIFY(!question->text().contains(u"SER3"_s));
        QVERIFY(fake->server().uploads().isEmpty()); // nothing before the answer
        fake->server().put(u"install-answer_SER2"_s, "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n");
        question->findChild<QPushButton*>(u"installEverywhereButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(uploads_to("SER1").size() == 1 && uploads_to("SER2").size() == 1, 20000);
        QCOMPARE(uploads_to("SER1").first(), sha256_hex(bytes));
        QVERIFY(uploads_to("SER3").isEmpty());
        // One summary for the batch, each device with its result, and the window still usable.
        InstallSummary* summary = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((summary = app->findChild<InstallSummary*>()), 20000);
        QCOMPARE(summary->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        const QStringList rows = summary_rows(summary);
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows.at(0).startsWith(u"Galaxy | all.apk | \u2717 INSTALL_FAILED_INSUFFICIENT_STORAGE"_s),
                 qPrintable(rows.join(u'\n')));
        QCOMPARE(rows.at(1), u"Pixel 7 | all.apk | \u2713 Installed"_s);
        QCOMPARE(summary->findChild<QLabel*>(u"summaryTitle"_s)->text(), u"1 of 2 installs succeeded"_s);
        QTest::qWait(50);
        QCOMPARE(app->findChildren<InstallSummary*>().size(), 1);
        QVERIFY(app->findChildren<InstallPopup*>().isEmpty());
    }

    void installs_queued_on_one_device_end_in_one_summary() {
        QVERIFY(start_with_devices());
        test::drop_files(card_of(u"SER1"_s), {write_file(u"one.apk"_s, apk_bytes(1024))});
        test::drop_files(card_of(u"SER1"_s), {write_file(u"two.apk"_s, apk_bytes(1024))});
        InstallSummary* summary = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((summary = app->findChild<InstallSummary*>()), 20000);
        QCOMPARE(summary_rows(summary), (QStringList{u"Pixel 7 | one.apk | \u2713 Installed"_s,
                                                     u"Pixel 7 | two.apk | \u2713 Installed"_s}));
        QVERIFY(app->findChildren<InstallPopup*>().isEmpty());
        // The card shows the last one.
        QCOMPARE(result_line(u"SER1"_s), u"\u2713 two.apk installed"_s);
    }

    // A result stays on its card until the user turns to that card again, or the next one replaces it.
    void the_result_line_stays_until_the_card_is_used_again_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("line"); // the card's line afterwards
        QTest::newRow("a click on the card") << u"click"_s << QString();
        QTest::newRow("a drop on the card") << u"drop"_s << QString();
        QTest::newRow("a click on another card")
            << u"click other"_s << u"\u2717 bad.apk: INSTALL_FAILED_OLDER_SDK"_s;
        QTest::newRow("the next install there ends") << u"install"_s << u"\u2713 good.apk installed"_s;
    }
    void the_result_line_stays_until_the_card_is_used_again() {
        if (!test::platform_draws_text())
            QSKIP(test::NO_TEXT_REASON);
        QFETCH(QString, then);
        QFETCH(QString, line);
        QVERIFY(start_with_devices());
        fake->server().put(u"install-answer_SER1"_s, "Failure [INSTALL_FAILED_OLDER_SDK]\n");
        test::drop_files(card_of(u"SER1"_s), {write_file(u"bad.apk"_s, apk_bytes(1024))});
        QTRY_VERIFY_WITH_TIMEOUT(!result_line(u"SER1"_s).isEmpty(), 20000);
        QVERIFY(!card_of(u"SER1"_s)->toolTip().isEmpty());
        // It outlives the status bar's and the toast's few seconds.
        app->findChild<InstallFeedback*>()->set_timing({50ms});
        if (then == u"click") {
            QTest::mouseClick(card_of(u"SER1"_s), Qt::LeftButton);
        } else if (then == u"click other") {
            QTest::mouseClick(card_of(u"SER2"_s), Qt::LeftButton);
        } else if (then == u"drop") {
            test::drop_files(card_of(u"SER1"_s), {write_file(u"empty.apk"_s, {})}); // refused at once
        } else {
            // Queued from the menu, not by a drop on the card: only its end may replace the line.
            fake->server().remove(u"install-answer_SER1"_s);
            controller->take_files({card_of(u"SER1"_s)->device()}, {write_file(u"good.apk"_s, apk_bytes(1024))},
                                   FilesOrigin::chosen_as_apps);
            QTRY_VERIFY_WITH_TIMEOUT(!result_line(u"SER1"_s).contains(u"bad.apk"_s), 20000);
        }
        QVERIFY2(line.isEmpty() ? result_line(u"SER1"_s).isEmpty() : result_line(u"SER1"_s).startsWith(line),
                 qPrintable(result_line(u"SER1"_s)));
        QCOMPARE(card_of(u"SER1"_s)->toolTip().isEmpty(), line.isEmpty());
        QVERIFY(result_line(u"SER2"_s).isEmpty());
    }

    // Two devices: each result holds the bar for its while, then the bar shows what still runs, never blank
    // while an install runs.
    void the_status_bar_shows_what_still_runs() {
        QVERIFY(start_with_devices());
        app->findChild<InstallFeedback*>()->set_timing({300ms});
        fake->server().put(u"install-answer_SER2"_s, "Failure [INSTALL_FAILED_OLDER_SDK]\n");
        fake->server().put(u"install-answer_SER2.delay"_s, "3000");
        QStringList bar;
        connect(app->findChild<StatusMessages*>(), &StatusMessages::changed, this,
                [&](const QString& text, QStringView) { bar << text; });
        test::drop_files(card_of(u"SER2"_s), {write_file(u"b.apk"_s, apk_bytes(4096))});
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Verifying on Galaxy\u2026"_s, 20000);
        test::drop_files(card_of(u"SER1"_s), {write_file(u"a.apk"_s, apk_bytes(4096))});
        QTRY_COMPARE_WITH_TIMEOUT(bar.count(u"Failed!"_s), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), QString(), 5000);
        // A's result, then B's line again (not a blank bar), then B's result, then nothing.
        const qsizetype a_done = bar.indexOf(u"Success!"_s);
        QVERIFY2(a_done >= 0, qPrintable(bar.join(u'\n')));
        QCOMPARE(bar.mid(a_done),
                 (QStringList{u"Success!"_s, u"Verifying on Galaxy\u2026"_s, u"Failed!"_s, QString()}));
        QVERIFY2(!bar.mid(0, a_done).contains(QString()), qPrintable(bar.join(u'\n')));
    }

    // The server gone after the whole app was sent: the phone may well have installed it.
    void a_result_lost_after_the_last_byte_is_unknown() {
        QVERIFY(start_with_devices());
        fake->server().put(u"install-answer_SER1.hang"_s, "");
        test::drop_files(card_of(u"SER1"_s), {write_file(u"app.apk"_s, apk_bytes(64 * 1024))});
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Verifying on Pixel 7\u2026"_s, 20000);
        QTRY_VERIFY(!fake->server().uploads().isEmpty() && fake->server().uploads().first().complete);
        fake->server().stop();
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Result unknown"_s, 10000);
        QCOMPARE(status_colour(), qcolor(YELLOW));
        QVERIFY2(any_toast_contains(app, u"app.apk on Pixel 7: the result is unknown."_s),
                 qPrintable(test::toasts(app).join(u'\n')));
        QVERIFY(any_toast_contains(app, u"look for the app on the device"_s));
        QVERIFY(!any_toast_contains(app, u"unplugged"_s));
    }

    // Closing the window (or a SIGTERM) while an install is at any stage: the phone is cleaned up first,
    // then the window goes, without a wait of ours.
    void shutting_down_during_an_install_leaves_nothing_on_the_phone_data() {
        QTest::addColumn<bool>("by_signal");
        QTest::addColumn<QByteArray>("features");
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("hold");
        QTest::addColumn<QByteArray>(
            "at"); // the request during whose answer it happens; "" at the first byte
        QTest::addColumn<QByteArray>("cleanup");
        const QByteArray cmd = "shell_v2,cmd,stat_v2";
        const QByteArray old = "shell_v2";
        const QByteArray abandon = "exec:cmd package install-abandon ";
        const QByteArray rm = "shell:rm -f '";
        for (const bool by_signal : {false, true}) {
#ifndef Q_OS_UNIX
            if (by_signal)
                continue;
#endif
            const char* how = by_signal ? "SIGTERM" : "closed";
            QTest::addRow("%s while the session is created", how)
                << by_signal << cmd << 2 << u"install-create_SER1.delay"_s
                << QByteArray("exec:cmd package install-create") << abandon;
            // The first file's write is never answered: however fast the loopback takes the bytes,
            // the close comes while the session still writes.
            QTest::addRow("%s while a file is written", how)
                << by_signal << cmd << 2 << u"install-write-answer_SER1.hang"_s << QByteArray() << abandon;
            QTest::addRow("%s at the commit", how)
                << by_signal << cmd << 2 << u"install-answer_SER1.hang"_s
                << QByteArray("exec:cmd package install-commit") << abandon;
            QTest::addRow("%s while a copy is pushed", how)
                << by_signal << old << 1 << QString() << QByteArray() << rm;
            QTest::addRow("%s while pm installs", how)
                << by_signal << old << 1 << u"install-answer_SER1.hang"_s << QByteArray("shell:pm install")
                << rm;
        }
    }
    void shutting_down_during_an_install_leaves_nothing_on_the_phone() {
        QFETCH(bool, by_signal);
        QFETCH(QByteArray, features);
        QFETCH(int, files);
        QFETCH(QString, hold);
        QFETCH(QByteArray, at);
        QFETCH(QByteArray, cleanup);
        QVERIFY(start_with_devices());
        test::FakeAdbServer& server = fake->server();
        server.put(u"features_SER1"_s, features);
        if (!hold.isEmpty())
            server.put(hold, hold.endsWith(u".delay"_s) ? "200" : "");
        ShutdownSignals signals_caught; // as the program has it
        connect(&signals_caught, &ShutdownSignals::requested, app.data(), &QWidget::close);
        bool deferred = false;
        const auto shut_down = [&] {
            if (by_signal) {
#ifdef Q_OS_UNIX
                ::raise(SIGTERM);
#endif
                return;
            }
            app->close();
            deferred = app && app->isVisible(); // the close waits for the cleanup
        };
        if (at.isEmpty())
            connect(controller.get(), &LumivoController::activity_changed, this,
                    [&, fired = false](const QString& serial) mutable {
                        const auto install = controller->activity(serial).of(ActivityKind::install);
                        if (install && install->percent > 0 && !std::exchange(fired, true))
                            QTimer::singleShot(0, this, shut_down);
                    });
        else
            connect(&server, &test::FakeAdbServer::request_received, this, [&](const QByteArray& request) {
                if (request.startsWith(at))
                    QTimer::singleShot(0, this, shut_down);
            });
        QStringList paths;
        for (int i = 0; i < files; ++i)
            paths << write_file(u"app%1.apk"_s.arg(i),
                                apk_bytes(at.isEmpty() ? 4 * 1024 * 1024 : 4096,
                                          i == 0 ? QString() : u"config.part%1"_s.arg(i)));
        // What the phone has seen by the time the window goes.
        QList<QByteArray> requests, sessions, copies;
        connect(app.data(), &QObject::destroyed, this, [&] {
            requests = server.device_requests("SER1");
            sessions = server.open_sessions("SER1");
            copies = server.device_files("SER1");
        });
        test::drop_files(card_of(u"SER1"_s), paths);
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        if (!by_signal)
            QVERIFY(deferred);
        QVERIFY(!requests.isEmpty());
        QVERIFY2(requests.last().startsWith(cleanup), requests.last().constData());
        QCOMPARE(sessions, QList<QByteArray>());
        QCOMPARE(copies, QList<QByteArray>());
    }

    // Several files at once: one install per app, queued on the device; a set a phone would refuse is
    // refused before anything is sent, naming the file.
    void several_files_make_one_install_per_app_data() {
        QTest::addColumn<QStringList>("files"); // name:package:split
        QTest::addColumn<int>("installs");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("one app split in three")
            << QStringList{u"base.apk:p.one:"_s, u"fr.apk:p.one:config.fr"_s,
                           u"arm.apk:p.one:config.arm64_v8a"_s}
            << 1 << QString();
        QTest::newRow("two apps") << QStringList{u"one.apk:p.one:"_s, u"two.apk:p.two:"_s} << 2 << QString();
        QTest::newRow("two bases of one app") << QStringList{u"one.apk:p.one:"_s, u"again.apk:p.one:"_s} << 0
                                              << u"one.apk and again.apk are both the base of p.one"_s;
        QTest::newRow("a split without its base")
            << QStringList{u"one.apk:p.one:"_s, u"fr.apk:p.two:config.fr"_s} << 0
            << u"fr.apk is only a part (config.fr) of p.two"_s;
    }
    void several_files_make_one_install_per_app() {
        QFETCH(QStringList, files);
        QFETCH(int, installs);
        QFETCH(QString, refusal);
        QVERIFY(start_with_devices());
        // Every verdict hangs: the first install holds the device, the others wait behind it.
        fake->server().put(u"install-answer_SER1.hang"_s, "");
        QStringList paths;
        for (const QString& file : files) {
            const QStringList f = file.split(u':');
            paths << write_file(f.at(0), apk_bytes(2048, f.at(2), f.at(1)));
        }
        test::drop_files(card_of(u"SER1"_s), paths);
        if (!refusal.isEmpty()) {
            QVERIFY2(any_toast_contains(app, refusal), qPrintable(test::toasts(app).join(u'\n')));
            QTest::qWait(50);
            for (const QByteArray& request : fake->server().device_requests("SER1"))
                QVERIFY2(!request.contains("install"), request.constData());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(installs_waiting(u"SER1"_s), installs - 1, 10000);
        if (installs > 1)
            QTRY_VERIFY_WITH_TIMEOUT(status_text().contains(u"(%1 more waiting)"_s.arg(installs - 1)), 10000);
    }

    void installs_on_one_device_wait_their_turn() {
        QVERIFY(start_with_devices());
        // The first install's verdict never comes: the second waits behind it, and the bar says so.
        fake->server().put(u"install-answer_SER1.hang"_s, "");
        test::drop_files(card_of(u"SER1"_s), {write_file(u"one.apk"_s, apk_bytes(1024))});
        test::drop_files(card_of(u"SER1"_s), {write_file(u"two.apk"_s, apk_bytes(1024))});
        QTRY_VERIFY_WITH_TIMEOUT(status_text().contains(u"(1 more waiting)"_s), 10000);
        QVERIFY2(status_text().startsWith(u"Installing one.apk on Pixel 7"_s), qPrintable(status_text()));
        QCOMPARE(installs_waiting(u"SER1"_s), 1);
        QVERIFY(card_of(u"SER1"_s)->progress() >= 0);
    }

    // A phone that never answers the cleanup holds the close up only for the controller's bound.
    void a_phone_that_never_answers_delays_the_close_only_for_a_while() {
        QVERIFY(start_with_devices());
        fake->server().put(u"install-answer_SER1.hang"_s, "");
        QSignalSpy finished(test::ControllerParts::installs(*controller), &InstallQueue::finished);
        test::drop_files(card_of(u"SER1"_s), {write_file(u"a.apk"_s, apk_bytes(4096)),
                                              write_file(u"b.apk"_s, apk_bytes(4096, u"config.b"_s))});
        QTRY_COMPARE_WITH_TIMEOUT(fake->server().count_requests("exec:cmd package install-commit"), 1, 20000);
        fake->server().put(u"hang-SER1"_s, ""); // the abandon, too, is never answered
        app->close();
        QVERIFY(app && app->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(app.isNull(), 10000);
        QCOMPARE(fake->server().count_requests("exec:cmd package install-abandon"), 1);
        QCOMPARE(finished.size(), 0); // the cleanup still waits: the close did not
    }
};

QTEST_MAIN(TestInstalling)
#include "tst_installing.moc"
