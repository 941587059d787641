#include "AppFixture.h"
#include "core/devices/DeviceMonitor.h"
#include "core/mirror/MirrorSet.h"
#include "gui/app/MainWindow.h"
#include "gui/app/Toast.h"
#include "gui/cards/DeviceCard.h"
#include "gui/mirror/InstallPopup.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"
#include "support/ControllerParts.h"
#include "support/TestHost.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>

#ifndef Q_OS_WIN
#include "core/tools/PosixSpawn.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

QColor toast_colour(const MainWindow* w, const QString& text) {
    for (Toast* toast : w->findChildren<Toast*>(Qt::FindDirectChildrenOnly)) {
        if (toast->findChild<QLabel*>(u"toastLabel"_s)->text() == text) {
            toast->findChild<QLabel*>(u"toastLabel"_s)->ensurePolished();
            return toast->findChild<QLabel*>(u"toastLabel"_s)->palette().color(QPalette::WindowText);
        }
    }
    return {};
}

QJsonObject read_json(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

const QByteArray ADB_1_0_41 =
    "Android Debug Bridge version 1.0.41\nVersion 34.0.5-10900879\nInstalled as /x/adb\n";

// The fake adb server as a program of its own, copied under adb's name, as a server that another
// program's adb started: the system then names an adb as the owner of its port. Ended with this object.
class AdbNamedServer {
public:
    ~AdbNamedServer() {
#ifdef Q_OS_WIN
        process_.kill();
        process_.waitForFinished(10000);
#else
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
#endif
    }

    // Starts it on a free port, serving `served_dir`; false (see error()) when it cannot start.
    bool start(const QString& served_dir) {
        served_dir_ = served_dir;
#ifdef Q_OS_WIN
        program_ = dir_.filePath(u"adb.exe"_s);
#else
        program_ = dir_.filePath(u"adb"_s);
#endif
        if (!dir_.isValid() || !QFile::copy(QStringLiteral(LUMIVO_FAKE_ADB_SERVER), program_)) {
            error_ = u"cannot copy the server to "_s + program_;
            return false;
        }
        QFile::setPermissions(program_, QFile::permissions(program_) | QFileDevice::ExeOwner);
        // A port file left from before would read as this server listening.
        QFile::remove(port_file());
#ifdef Q_OS_WIN
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(program_, {served_dir, u"0"_s});
        if (!process_.waitForStarted(10000)) {
            error_ = process_.errorString();
            return false;
        }
#else
        // Started as the program starts its children: QProcess's fork in this threaded test makes
        // ThreadSanitizer end the child.
        SpawnRequest request;
        request.argv = {QFile::encodeName(program_), QFile::encodeName(served_dir), QByteArrayLiteral("0")};
        request.standard_output = STDOUT_FILENO;
        request.standard_error = STDERR_FILENO;
        const SpawnResult started = spawn_child(request);
        if (started.error != 0) {
            error_ = qt_error_string(started.error);
            return false;
        }
        pid_ = started.pid;
#endif
        return true;
    }
    QString error() const {
        return error_;
    }
    QString program() const {
        return program_;
    }
    // The port it listens on, once it does; 0 until then.
    quint16 port() const {
        QFile file(port_file());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        bool ok = false;
        const uint port = file.readAll().toUInt(&ok);
        return ok && port <= 0xffff ? static_cast<quint16>(port) : 0;
    }

private:
    QString port_file() const {
        return served_dir_ + u"/port"_s;
    }

    QTemporaryDir dir_;
#ifdef Q_OS_WIN
    QProcess process_;
#else
    pid_t pid_ = -1;
#endif
    QString program_;
    QString served_dir_;
    QString error_;
};

} // namespace

class TestMirroring : public QObject, test::AppFixture {
    Q_OBJECT

    // A host with a fake adb listing one device (SER1, a Pixel 7) and, unless told
    // otherwise, a fake scrcpy following `plan`; the app shows the device's card.
    MainWindow* start_with_one_device(const QString& plan, bool with_scrcpy = true) {
        install_one_device(plan, with_scrcpy);
        return show_one_device();
    }

    // The host of start_with_one_device, before the app is made.
    void install_one_device(const QString& plan, bool with_scrcpy = true) {
        use_host(test::FAKE_TOOLS_SYSTEM);
        fake->install_adb();
        if (with_scrcpy)
            fake->install_scrcpy(plan);
        fake->set_listing({u"SER1 device usb:1-1 model:Pixel_7"_s});
        fake->add_device_answers(u"SER1"_s, u"Pixel 7"_s, 64);
    }

    // The app on the host of install_one_device, once it shows the device's card.
    MainWindow* show_one_device() {
        make_app();
        app->show();
        if (!QTest::qWaitForWindowExposed(app))
            return nullptr;
        QElapsedTimer waited;
        waited.start();
        while (test::card_serials(app) != QStringList{u"SER1"_s} && waited.elapsed() < 10000)
            QTest::qWait(20);
        return test::card_serials(app) == QStringList{u"SER1"_s} ? app.data() : nullptr;
    }

    QString marker(const QString& name) const { return fake->path(name); }
    // The device's running mirror.
    Mirror* entry(const QString& serial) const { return mirrors()->mirror(serial); }
    DeviceMonitor* monitor() const { return test::ControllerParts::monitor(*controller); }
    // The question asked before a mirror would restart the running adb server, while it is open.
    QMessageBox* restart_question() const { return app->findChild<QMessageBox*>(u"restartServerDialog"_s); }
    // Both versions known, so that a click decides with them.
    bool versions_known(int server, int client) const {
        return monitor()->server_version().value_or(-1) == server &&
               monitor()->client_version().value_or(-1) == client;
    }

private Q_SLOTS:
    void cleanup() { QVERIFY2(tear_down(), "a mirror outlived its test"); }

    void install_feedback_end_to_end() {
        const QString plan = uR"([{"dump_to": "%1"}, {"out": "INFO: Installing app.apk...\n"}, {"wait": "%2"},
                                   {"out": "INFO: app.apk successfully installed\n"}, {"wait": "%3"}])"_s;
        MainWindow* w = start_with_one_device(plan.arg(u"@ARGS"_s, u"@GO1"_s, u"@GO2"_s));
        QVERIFY(w);
        fake->set_scrcpy_plan(plan.arg(marker(u"args.json"_s), marker(u"go1"_s), marker(u"go2"_s)));
        QPointer<DeviceCard> card = test::cards(w).first();

        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(card->is_mirroring());
        QVERIFY(test::toasts(w).contains(u"Launching mirror for Pixel 7\u2026"_s));
        QCOMPARE(toast_colour(w, u"Launching mirror for Pixel 7\u2026"_s), qcolor(ACCENT));

        // The installing line shows while scrcpy still runs (it waits for go1).
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Installing..."_s, 10000);
        auto* status = test::part<QLabel>(w, u"apkStatusLabel"_s);
        status->ensurePolished();
        QCOMPARE(status->palette().color(QPalette::WindowText), qcolor(YELLOW));
        auto process = entry(u"SER1"_s);
        QVERIFY(process && !process->has_exited());
        // The fake writes the file as it runs: it may be seen before its last byte is in.
        QTRY_VERIFY(!read_json(marker(u"args.json"_s))[u"argv"_s].toArray().isEmpty());
        const QJsonObject dump = read_json(marker(u"args.json"_s));
        QCOMPARE(dump[u"argv"_s].toArray().toVariantList(),
                 (QVariantList{u"-s"_s, u"SER1"_s, u"--window-title"_s, u"Mirror: Pixel 7"_s}));
        QCOMPARE(dump[u"env"_s][u"ADB"_s].toString(), fake->tool_path(u"adb"_s));

        fake->touch(u"go1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), u"Success!"_s, 10000);
        QCOMPARE(status->palette().color(QPalette::WindowText), qcolor(ACCENT));
        QTRY_COMPARE(w->findChildren<InstallPopup*>().size(), 1);
        QCOMPARE(w->findChildren<InstallPopup*>().first()->findChild<QLabel*>(u"installMessage"_s)->text(),
                 u"Success!"_s);
        QVERIFY(card->is_mirroring());

        fake->touch(u"go2"_s); // the user closes the mirror window
        QTRY_VERIFY_WITH_TIMEOUT(!card->is_mirroring(), 10000);
        QVERIFY(!entry(u"SER1"_s));
        QTRY_COMPARE_WITH_TIMEOUT(status_text(), QString(), 5000); // cleared 3 s after the result
        QCOMPARE(status->palette().color(QPalette::WindowText), qcolor(TEXT_MUTED));
    }

    void a_rebuilt_card_is_refused_while_the_mirror_runs() {
        const QString plan = uR"([{"out": "INFO: starting\n"}, {"wait": "%1"}])"_s;
        MainWindow* w = start_with_one_device(u"[]"_s);
        QVERIFY(w);
        fake->set_scrcpy_plan(plan.arg(marker(u"go"_s)));
        QPointer<DeviceCard> old_card = test::cards(w).first();
        QTest::mouseClick(old_card, Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY_WITH_TIMEOUT(entry(u"SER1"_s), 10000);

        // Another device comes: every card is rebuilt, the mirrored one in its normal colours.
        fake->add_device_answers(u"SER2"_s, u"Galaxy"_s, 50);
        fake->set_listing({u"SER1 device usb:1-1"_s, u"SER2 device usb:1-2"_s});
        // Eleven adb runs: on a loaded machine under a sanitizer that can take more than ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(test::card_serials(w), (QStringList{u"SER1"_s, u"SER2"_s}), 30000);
        QVERIFY(old_card.isNull());
        QPointer<DeviceCard> new_card = test::cards(w).first();
        QVERIFY(!new_card->is_mirroring());

        QTest::mouseClick(new_card, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(test::toasts(w).contains(u"Already mirroring Pixel 7"_s));
        QCOMPARE(toast_colour(w, u"Already mirroring Pixel 7"_s), qcolor(YELLOW));
        QVERIFY(!new_card->is_mirroring());

        // The mirror ends: its reset reaches only the destroyed card; the new one stays as it is.
        QCOMPARE(test::card_serials(w), (QStringList{u"SER1"_s, u"SER2"_s}));
        QTest::mouseClick(test::cards(w)[1], Qt::LeftButton, {}, QPoint(20, 20)); // SER2 starts fine
        fake->touch(u"go"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!entry(u"SER1"_s) && !entry(u"SER2"_s), 10000);
        QVERIFY(wait_for_mirrors());
        QTest::qWait(20);
        // A listing that runs into its time-out on a loaded machine empties the list for a poll, and
        // the cards are built anew: then no card of the window may show a mirror either.
        if (new_card)
            QVERIFY(!new_card->is_mirroring());
        for (const DeviceCard* card : test::cards(w))
            QVERIFY(!card->is_mirroring());
    }

    // The card follows the controller's state, whoever asked for the mirror: active while it starts
    // and runs, normal once it has ended.
    void a_mirror_the_controller_starts_shows_on_its_card() {
        const QString plan = uR"([{"wait": "%1"}])"_s;
        MainWindow* w = start_with_one_device(u"[]"_s);
        QVERIFY(w);
        fake->set_scrcpy_plan(plan.arg(marker(u"go"_s)));
        QPointer<DeviceCard> card = test::cards(w).first();
        QVERIFY(!card->is_mirroring());
        QVERIFY(controller->request_mirror(card->device()));
        QVERIFY(card->is_mirroring());
        QVERIFY(test::toasts(w).contains(u"Launching mirror for Pixel 7\u2026"_s));
        fake->touch(u"go"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!card->is_mirroring(), 10000);
        QVERIFY(!entry(u"SER1"_s));
    }

    void missing_scrcpy_is_explained() {
        MainWindow* w = start_with_one_device(QString(), false);
        QVERIFY(w);
        DeviceCard* card = test::cards(w).first();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(test::toasts(w).contains(u"scrcpy not found \u2014 see README for setup."_s));
        QCOMPARE(toast_colour(w, u"scrcpy not found \u2014 see README for setup."_s), qcolor(RED));
        QVERIFY(!card->is_mirroring());
        QVERIFY(!entry(u"SER1"_s));
    }

    void scrcpy_that_cannot_start_reports_the_error() {
        MainWindow* w = start_with_one_device(QString(), false);
        QVERIFY(w);
        fake->install_broken_scrcpy();
        QTRY_COMPARE_WITH_TIMEOUT(test::badge_text(w, u"scrcpyBadge"_s), u"scrcpy \u2713"_s, 5000);
        DeviceCard* card = test::cards(w).first();
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(test::toasts(w).contains(u"Launching mirror for Pixel 7\u2026"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!card->is_mirroring(), 10000);
        QStringList errors = test::toasts(w).filter(QRegularExpression(u"^Error: ."_s));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(toast_colour(w, errors.first()), qcolor(RED));
        QVERIFY(!entry(u"SER1"_s));
    }

    void a_record_without_model_uses_its_serial() {
        MainWindow* w = start_with_one_device(u"[]"_s);
        QVERIFY(w);
        fake->set_scrcpy_plan(uR"([{"dump_to": "%1"}])"_s.arg(marker(u"args.json"_s)));
        // Polls would bring SER1 back: from here on the list is this test's.
        poll_timer()->stop();
        QVERIFY(wait_for_mirrors());
        QCoreApplication::processEvents();
        const DeviceRecord bare({{u"serial"_s, u"NOMODEL"_s}, {u"status"_s, u"device"_s}});
        test::show_list(w, {bare});
        QPointer<DeviceCard> card = test::cards(w).first();
        QTRY_VERIFY(card->isVisible());
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(test::toasts(w).contains(u"Launching mirror for NOMODEL\u2026"_s));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker(u"args.json"_s)), 10000);
        QCOMPARE(read_json(marker(u"args.json"_s))[u"argv"_s].toArray().last().toString(),
                 u"Mirror: NOMODEL"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!card->is_mirroring(), 10000);
    }

    void a_server_of_another_version_is_restarted_only_when_the_user_agrees() {
        install_one_device(u"[]"_s);
        fake->set_scrcpy_plan(uR"([{"dump_to": "%1"}, {"hold": 1}])"_s.arg(marker(u"args.json"_s)));
        fake->answer(u"server-version"_s, "39");
        fake->answer(u"version"_s, ADB_1_0_41);
        MainWindow* w = show_one_device();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(fake->adb_log().contains(u"end version"_s), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(versions_known(39, 41), 10000);
        QPointer<DeviceCard> card = test::cards(w).first();

        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QPointer<QMessageBox> question = restart_question();
        QVERIFY(question);
        QTRY_VERIFY(question->isVisible());
        QCOMPARE(question->textFormat(), Qt::PlainText);
        QVERIFY2(question->text().contains(u"version 1.0.39"_s), qPrintable(question->text()));
        QVERIFY2(question->text().contains(u"version 1.0.41"_s), qPrintable(question->text()));
        QVERIFY2(question->text().contains(u"Pixel 7"_s), qPrintable(question->text()));
        QVERIFY(!test::toasts(w).contains(u"Launching mirror for Pixel 7\u2026"_s));

        question->button(QMessageBox::Cancel)->click();
        // A launch would show its toast and keep the serial in the table at once: both tell, right
        // after the answer, that none began.
        QVERIFY(!card->is_mirroring());
        QVERIFY(!mirrors()->contains(u"SER1"_s));
        QVERIFY(!test::toasts(w).contains(u"Launching mirror for Pixel 7\u2026"_s));
        QVERIFY(!QFile::exists(marker(u"args.json"_s)));
        QTRY_VERIFY(question.isNull());

        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        question = restart_question();
        QVERIFY(question);
        QTRY_VERIFY(question->isVisible());
        question->findChild<QPushButton*>(u"mirrorAnywayButton"_s)->click();
        QVERIFY(test::toasts(w).contains(u"Launching mirror for Pixel 7\u2026"_s));
        QVERIFY(card->is_mirroring());
        // The fake writes the file as it runs: it may be seen before its last byte is in.
        QTRY_VERIFY_WITH_TIMEOUT(!read_json(marker(u"args.json"_s))[u"argv"_s].toArray().isEmpty(), 10000);
        const QJsonObject dump = read_json(marker(u"args.json"_s));
        QCOMPARE(dump[u"argv"_s].toArray().toVariantList(),
                 (QVariantList{u"-s"_s, u"SER1"_s, u"--window-title"_s, u"Mirror: Pixel 7"_s}));
        QCOMPARE(dump[u"env"_s][u"ADB"_s].toString(), fake->tool_path(u"adb"_s));
        QVERIFY(entry(u"SER1"_s));
        QTRY_VERIFY(question.isNull());
    }

    void closing_the_window_terminates_running_mirrors() {
        MainWindow* w = start_with_one_device(uR"([{"out": "INFO: up\n"}, {"hold": 1}])"_s);
        QVERIFY(w);
        QTest::mouseClick(test::cards(w).first(), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY_WITH_TIMEOUT(entry(u"SER1"_s), 10000);
        QPointer<Mirror> mirror = entry(u"SER1"_s);
        w->close();
        QTRY_VERIFY(app.isNull());
        // A mirror ends only once scrcpy's output has ended and the process has exited.
        QVERIFY(wait_for_mirrors(10000));
        QVERIFY(mirror.isNull());
    }

    // Last: it starts a child of its own.
    void a_server_run_by_another_adb_lends_scrcpy_that_adb() {
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
        QSKIP("only Linux and Windows tell which program listens on a port");
#else
        if (test::running_under_wine())
            QSKIP("Wine's TCP table names no owning process");
        install_one_device(u"[]"_s);
        fake->set_scrcpy_plan(uR"([{"dump_to": "%1"}, {"hold": 1}])"_s.arg(marker(u"args.json"_s)));
        // Versions that differ: were the owner not told, the user would be asked.
        fake->answer(u"server-version"_s, "39");
        fake->answer(u"version"_s, ADB_1_0_41);
        AdbNamedServer server;
        QVERIFY2(server.start(fake->path(u"adb"_s)), qPrintable(server.error()));
        QTRY_VERIFY_WITH_TIMEOUT(server.port() != 0, 15000);
        // FakeTools puts the variable back afterwards.
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(server.port()));
        MainWindow* w = show_one_device();
        QVERIFY(w);
        QCOMPARE(monitor()->port(), server.port());
        QTRY_VERIFY_WITH_TIMEOUT(versions_known(39, 41), 10000);

        QTest::mouseClick(test::cards(w).first(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!restart_question());
        QVERIFY(test::toasts(w).contains(u"Launching mirror for Pixel 7\u2026"_s));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker(u"args.json"_s)), 10000);
        const QString adb = read_json(marker(u"args.json"_s))[u"env"_s][u"ADB"_s].toString();
        QVERIFY(!adb.isEmpty());
        QCOMPARE(test::file_identity(adb), test::file_identity(server.program()));
        QVERIFY(!restart_question());
#endif
    }
};

QTEST_MAIN(TestMirroring)
#include "tst_mirroring.moc"
