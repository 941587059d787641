#include "core/install/ApkInstall.h"

#include "FakeAdbServer.h"
#include "InstallFixture.h"
#include "core/install/ApkFiles.h"
#include "support/PeakMemory.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace lumivo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Problem = InstallResult::Problem;
using Upload = test::FakeAdbServer::Upload;

Q_DECLARE_METATYPE(lumivo::InstallResult::Problem)

#if defined(__SANITIZE_ADDRESS__)
#define LUMIVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMIVO_ASAN 1
#endif
#endif
#ifndef LUMIVO_ASAN
#define LUMIVO_ASAN 0
#endif
#if LUMIVO_ASAN
// The sanitizer's allocator statistics (sanitizer/allocator_interface.h, which GCC does not install).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

const QByteArray CMD_FEATURES = "shell_v2,cmd,stat_v2";
const QByteArray ABB_FEATURES = "shell_v2,cmd,stat_v2,abb,abb_exec,apex";
const QByteArray OLD_FEATURES = "shell_v2";
const QByteArray DOWNGRADE =
    "Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code 1 "
    "is older than current 2]\n";

QByteArray nuls(QByteArray text) {
    return text.replace('|', '\0');
}

// The package service's words in the form of a route: cmd's "exec:cmd package w1 w2", abb_exec's NULs.
QByteArray package(const QByteArray& features, const QList<QByteArray>& words) {
    if (features == ABB_FEATURES)
        return QByteArray("abb_exec:package") + '\0' + words.join('\0');
    return (features == OLD_FEATURES ? "exec:pm " : "exec:cmd package ") + words.join(' ');
}

QByteArray quoted_option(const QByteArray& features, const QByteArray& option) {
    return features == ABB_FEATURES ? option : "'" + option + "'";
}

} // namespace

// ApkInstall against the fake adb server (tests/fixtures/fake-adb-server), which takes installs in the
// forms of adb's own client, hashes what arrives and records every request.
class TestApkInstall : public QObject, test::InstallFixture {
    Q_OBJECT

    std::unique_ptr<ApkInstall> install(const QStringList& files, const QString& serial = u"S"_s,
                                        const ApkInstall::Timing& timing = quick()) {
        return std::make_unique<ApkInstall>(server().port(), serial, files, timing);
    }
    QList<QByteArray> requests_of(const QByteArray& serial) { return server().device_requests(serial); }

private Q_SLOTS:
    void init() { QVERIFY(set_up("S device usb:1-1 transport_id:1\n")); }
    void cleanup() {
        QCOMPARE(server().count_requests("host:kill"), 0);
        tear_down();
    }

    void one_file_streams_in_one_connection_data() {
        QTest::addColumn<QByteArray>("features");
        QTest::addColumn<QByteArray>("service");
        QTest::newRow("cmd (Android 7 to 9)")
            << CMD_FEATURES << QByteArray("exec:cmd package 'install' '-r' -S 300001");
        QTest::newRow("abb_exec (Android 10 and later)")
            << ABB_FEATURES << nuls("abb_exec:package|install|-r|-S|300001");
    }
    void one_file_streams_in_one_connection() {
        QFETCH(QByteArray, features);
        QFETCH(QByteArray, service);
        server().put(u"features_S"_s, features);
        const QString file = apk(u"app.apk"_s, 300001);
        auto run = install({file});
        test::Journal watch(*run);
        run->start();
        QVERIFY(watch.ended());
        QVERIFY2(watch.result->success, qPrintable(watch.result->message));
        QCOMPARE(watch.result->problem, Problem::none);
        QCOMPARE(server().count_requests("host-serial:S:features"), 1);
        QCOMPARE(requests_of("S"), QList<QByteArray>{service});
        QCOMPARE(server().uploads().size(), 1);
        const Upload upload = server().uploads().at(0);
        QCOMPARE(upload.target, QByteArray("install"));
        QCOMPARE(upload.announced, 300001);
        QCOMPARE(upload.received, 300001);
        QCOMPARE(upload.sha256, test::sha256_of(file));
        QCOMPARE(run->total(), 300001);
        QVERIFY(watch.steady(300001));
        QCOMPARE(watch.finished, 1);
    }

    void an_older_device_gets_a_pushed_copy_installed_and_removed() {
        server().put(u"features_S"_s, OLD_FEATURES);
        const QString file = apk(u"my 'quoted' app.apk"_s, 200000);
        auto run = install({file});
        test::Journal watch(*run);
        run->start();
        QVERIFY(watch.ended());
        QVERIFY2(watch.result->success, qPrintable(watch.result->message));
        const QList<QByteArray> requests = requests_of("S");
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(0), QByteArray("sync:"));
        // A name of ours on the device, never the user's, quoted all the same.
        const QRegularExpressionMatch pm =
            QRegularExpression(u"^shell:pm install -r '(/data/local/tmp/lumivo-install-[0-9a-f]+\\.apk)'$"_s)
                .match(QString::fromUtf8(requests.at(1)));
        QVERIFY2(pm.hasMatch(), requests.at(1).constData());
        const QByteArray path = pm.captured(1).toUtf8();
        QCOMPARE(requests.at(2), "shell:rm -f '" + path + "'");
        QCOMPARE(server().uploads().size(), 1);
        const Upload upload = server().uploads().at(0);
        QCOMPARE(upload.target, "sync " + path);
        QCOMPARE(upload.received, 200000);
        QVERIFY(upload.complete);
        QCOMPARE(upload.sha256, test::sha256_of(file));
        QCOMPARE(server().device_files("S"), QList<QByteArray>());
        QVERIFY(watch.steady(200000));
    }

    void a_refused_push_is_removed_and_explained() {
        server().put(u"features_S"_s, OLD_FEATURES);
        server().put(u"sync-fail_S"_s, "couldn't create file: No space left on device");
        auto run = install({apk(u"app.apk"_s, 500000)});
        test::Journal watch(*run);
        run->start();
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::device_refused);
        QCOMPARE(watch.result->message, u"couldn't create file: No space left on device"_s);
        QVERIFY(!watch.result->explanation.isEmpty());
        const QList<QByteArray> requests = requests_of("S");
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests.at(1).startsWith("shell:rm -f '/data/local/tmp/lumivo-install-"));
    }

    void a_split_set_goes_through_one_session_data() {
        QTest::addColumn<QByteArray>("features");
        QTest::newRow("cmd") << CMD_FEATURES;
        QTest::newRow("abb_exec") << ABB_FEATURES;
        QTest::newRow("pm, without cmd") << OLD_FEATURES;
    }
    void a_split_set_goes_through_one_session() {
        QFETCH(QByteArray, features);
        server().put(u"features_S"_s, features);
        const QStringList files = {apk(u"base.apk"_s, 200000, 1),
                                   apk(u"split_config.arm64_v8a.apk"_s, 70000, 2),
                                   apk(u"split config (fr).apk"_s, 4096, 3)};
        const QList<QByteArray> names = {"0_base.apk", "1_split_config.arm64_v8a.apk",
                                         "2_split_config__fr_.apk"};
        const QList<QByteArray> sizes = {"200000", "70000", "4096"};
        auto run = install(files);
        test::Journal watch(*run);
        run->start();
        QVERIFY(watch.ended());
        QVERIFY2(watch.result->success, qPrintable(watch.result->message));
        QList<QByteArray> expected = {
            package(features, {"install-create", "-S", "274096", quoted_option(features, "-r")})};
        for (int i = 0; i < 3; ++i)
            expected.append(
                package(features, {"install-write", "-S", sizes.at(i), "1000", names.at(i), "-"}));
        expected.append(package(features, {"install-commit", "1000"}));
        QCOMPARE(requests_of("S"), expected);
        QCOMPARE(server().uploads().size(), 3);
        for (int i = 0; i < 3; ++i) {
            const Upload upload = server().uploads().at(i);
            QCOMPARE(upload.target, "install-write 1000 " + names.at(i));
            QCOMPARE(upload.received, sizes.at(i).toLongLong());
            QCOMPARE(upload.sha256, test::sha256_of(files.at(i)));
        }
        QCOMPARE(run->total(), 274096);
        QVERIFY(watch.steady(274096));
    }

    void a_refusal_keeps_its_code_and_is_never_retried_data() {
        QTest::addColumn<QByteArray>("features");
        QTest::addColumn<int>("files");
        QTest::newRow("one file, cmd") << CMD_FEATURES << 1;
        QTest::newRow("one file, abb_exec") << ABB_FEATURES << 1;
        QTest::newRow("one file, pushed") << OLD_FEATURES << 1;
        QTest::newRow("a split set: the commit refused") << CMD_FEATURES << 2;
    }
    void a_refusal_keeps_its_code_and_is_never_retried() {
        QFETCH(QByteArray, features);
        QFETCH(int, files);
        server().put(u"features_S"_s, features);
        server().put(u"install-answer_S"_s, DOWNGRADE);
        const QStringList paths = apks(files, 100000);
        auto run = install(paths);
        test::Journal watch(*run);
        run->start();
        QVERIFY(watch.ended());
        const InstallResult& result = *watch.result;
        QVERIFY(!result.success);
        QCOMPARE(result.problem, Problem::package_manager);
        QCOMPARE(result.code, u"INSTALL_FAILED_VERSION_DOWNGRADE"_s);
        QCOMPARE(result.message, u"Downgrade detected: Update version code 1 is older than current 2"_s);
        QCOMPARE(result.explanation, install_failure_explanation(result.code));
        QVERIFY(!result.explanation.isEmpty());
        // One verdict asked, once, and never with -d.
        const QList<QByteArray> requests = requests_of("S");
        const auto verdicts = std::count_if(requests.begin(), requests.end(), [](const QByteArray& r) {
            return r.contains("install'") || r.contains("install\0"_ba) || r.contains("install-commit") ||
                   r.startsWith("shell:pm install");
        });
        QCOMPARE(verdicts, 1);
        for (const QByteArray& request : requests) {
            for (const QByteArray& word : QByteArray(request).replace('\0', ' ').split(' '))
                QVERIFY(word != "-d" && word != "'-d'");
            QVERIFY(!request.contains("install-abandon")); // a refused commit has ended its session
        }
    }

    void a_refused_write_abandons_the_session() {
        server().put(u"install-write-answer_S"_s, "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n");
        auto run = install({apk(u"base.apk"_s, 100000, 1), apk(u"split.apk"_s, 100000, 2)});
        test::Journal watch(*run);
        run->start();
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::package_manager);
        QCOMPARE(watch.result->code, u"INSTALL_FAILED_INSUFFICIENT_STORAGE"_s);
        const QList<QByteArray> requests = requests_of("S");
        QCOMPARE(requests.size(), 3); // create, the first write, abandon
        QCOMPARE(requests.last(), QByteArray("exec:cmd package install-abandon 1000"));
    }

    void a_missing_device_is_told() {
        auto run = install({apk(u"app.apk"_s, 1000)}, u"GONE"_s);
        test::Journal watch(*run);
        run->start();
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::device_missing);
        QVERIFY2(watch.result->message.contains(u"not found"_s), qPrintable(watch.result->message));
        QVERIFY(!watch.result->explanation.isEmpty());
        QCOMPARE(server().uploads().size(), 0);
    }

    void no_server_is_told() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        ApkInstall run(port, u"S"_s, {apk(u"app.apk"_s, 1000)}, quick());
        test::Journal watch(run);
        run.start();
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::no_server);
    }

    void a_refused_file_sends_nothing_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not an APK") << QStringList{u"notes.txt"_s} << u"is not an APK"_s;
        QTest::newRow("a damaged bundle")
            << QStringList{u"app.xapk"_s} << u"app.xapk cannot be installed: it is not a ZIP archive"_s;
        QTest::newRow("one bad file of a set")
            << QStringList{u"base.apk"_s, u"split.zip"_s} << u"split.zip"_s;
        QTest::newRow("no file") << QStringList{} << u"no file"_s;
    }
    void a_refused_file_sends_nothing() {
        QFETCH(QStringList, names);
        QFETCH(QString, reason);
        QStringList files;
        for (const QString& name : names)
            files.append(apk(name, 1000));
        auto run = install(files);
        test::Journal watch(*run);
        run->start();
        QCOMPARE(watch.finished, 0); // never from within start()
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::rejected_file);
        QVERIFY2(watch.result->message.contains(reason), qPrintable(watch.result->message));
        QVERIFY(!watch.result->explanation.isEmpty());
        QCOMPARE(server().requests(), QList<QByteArray>());
    }

    void the_connection_closing_mid_stream_data() {
        QTest::addColumn<QByteArray>("features");
        QTest::addColumn<int>("files");
        QTest::addColumn<QByteArray>("cleanup"); // the last request, after the broken one
        QTest::newRow("one file") << CMD_FEATURES << 1 << QByteArray();
        QTest::newRow("a split set: the session is abandoned")
            << CMD_FEATURES << 2 << QByteArray("exec:cmd package install-abandon 1000");
        QTest::newRow("a push: the copy is removed") << OLD_FEATURES << 1 << QByteArray("shell:rm -f '");
    }
    void the_connection_closing_mid_stream() {
        QFETCH(QByteArray, features);
        QFETCH(int, files);
        QFETCH(QByteArray, cleanup);
        server().put(u"features_S"_s, features);
        server().put(u"install-break_S"_s, "100000");
        const QStringList paths = apks(files, 300000);
        auto run = install(paths);
        test::Journal watch(*run);
        run->start();
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::connection_lost);
        QVERIFY(!watch.result->explanation.isEmpty());
        QCOMPARE(server().uploads().size(), 1);
        QCOMPARE(server().uploads().at(0).received, 100000);
        QVERIFY(!server().uploads().at(0).complete);
        if (!cleanup.isEmpty())
            QVERIFY2(requests_of("S").last().startsWith(cleanup), requests_of("S").last().constData());
    }

    void a_file_that_changes_is_never_sent_whole_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("early"); // before anything is sent, or once sending has begun
        QTest::newRow("grows before it is sent") << u"grow"_s << true;
        QTest::newRow("vanishes before it is sent") << u"remove"_s << true;
        QTest::newRow("shrinks while it is sent") << u"shrink"_s << false;
        QTest::newRow("grows while it is sent") << u"grow"_s << false;
    }
    void a_file_that_changes_is_never_sent_whole() {
        QFETCH(QString, change);
        QFETCH(bool, early);
        const QString file = apk(u"app.apk"_s, 2 * 1024 * 1024);
        auto run = install({file});
        test::Journal watch(*run);
        bool changed = false;
        const auto alter = [&] {
            if (changed)
                return;
            changed = true;
            QFile f(file);
            if (change == u"remove")
                QVERIFY(f.remove());
            else if (change == u"shrink")
                QVERIFY(f.resize(1024 * 1024));
            else if (f.open(QIODevice::Append))
                f.write("more");
        };
        if (!early)
            connect(run.get(), &ApkInstall::progress, this, alter);
        run->start();
        if (early)
            alter();
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::file_changed);
        QVERIFY2(watch.result->explanation.contains(u"app.apk changed"_s),
                 qPrintable(watch.result->explanation));
        QCOMPARE(server().uploads().size(), early ? 0 : 1);
        for (const Upload& upload : server().uploads())
            QVERIFY(!upload.complete);
    }

    void nothing_moving_times_out_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("the service is never answered") << u"hang-S"_s;
        QTest::newRow("the verdict never comes") << u"install-answer_S.hang"_s;
    }
    void nothing_moving_times_out() {
        QFETCH(QString, file);
        server().put(file, "");
        ApkInstall::Timing timing = quick();
        timing.stalled = 300ms;
        timing.verdict = 300ms;
        auto run = install({apk(u"app.apk"_s, 100000)}, u"S"_s, timing);
        test::Journal watch(*run);
        run->start();
        QVERIFY(watch.ended(0, 10000));
        QCOMPARE(watch.result->problem, Problem::timed_out);
        QVERIFY(!watch.result->explanation.isEmpty());
    }

    // Whatever the install is doing when it is cancelled (as at shutdown), it ends as a failure would:
    // nothing stays open on the phone, neither a session nor a pushed copy.
    void cancel_ends_it_and_cleans_up_data() {
        QTest::addColumn<QByteArray>("features");
        QTest::addColumn<int>("files");
        QTest::addColumn<QString>("hold"); // a fake's file that keeps the install at its stage
        // A request's start, "" for the first byte sent, or "sent" once the last byte has gone.
        QTest::addColumn<QByteArray>("cancel_at");
        QTest::addColumn<QByteArray>("cleanup"); // the last request, or "" for none after the install's
        const QByteArray abandon = "exec:cmd package install-abandon 1000";
        const QByteArray rm = "shell:rm -f '";
        QTest::newRow("one file, sending") << CMD_FEATURES << 1 << QString() << QByteArray() << QByteArray();
        QTest::newRow("one file, at the verdict")
            << CMD_FEATURES << 1 << u"install-answer_S.hang"_s << QByteArray("sent") << QByteArray();
        QTest::newRow("a split set, the session being created")
            << CMD_FEATURES << 2 << u"install-create_S.delay"_s
            << QByteArray("exec:cmd package install-create") << abandon;
        QTest::newRow("a split set, writing") << CMD_FEATURES << 2 << QString() << QByteArray() << abandon;
        QTest::newRow("a split set, at the commit")
            << CMD_FEATURES << 2 << u"install-answer_S.hang"_s
            << QByteArray("exec:cmd package install-commit") << abandon;
        QTest::newRow("a push, sending") << OLD_FEATURES << 1 << QString() << QByteArray() << rm;
        QTest::newRow("a push, at pm install")
            << OLD_FEATURES << 1 << u"install-answer_S.hang"_s << QByteArray("shell:pm install") << rm;
    }
    void cancel_ends_it_and_cleans_up() {
        QFETCH(QByteArray, features);
        QFETCH(int, files);
        QFETCH(QString, hold);
        QFETCH(QByteArray, cancel_at);
        QFETCH(QByteArray, cleanup);
        server().put(u"features_S"_s, features);
        if (!hold.isEmpty())
            server().put(hold, hold.endsWith(u".delay"_s) ? "500" : "");
        const QStringList paths = apks(files, cancel_at.isEmpty() ? 8 * 1024 * 1024 : 100000);
        auto run = install(paths);
        test::Journal watch(*run);
        const auto cancel = [&] {
            run->cancel();
            QCOMPARE(watch.finished, 0); // never from within cancel()
        };
        if (cancel_at.isEmpty())
            connect(run.get(), &ApkInstall::progress, this, cancel, Qt::SingleShotConnection);
        if (cancel_at == "sent")
            connect(run.get(), &ApkInstall::progress, this, [&](qint64 sent, qint64 total) {
                if (sent == total)
                    cancel();
            });
        connect(&server(), &test::FakeAdbServer::request_received, this, [&](const QByteArray& request) {
            if (!cancel_at.isEmpty() && cancel_at != "sent" && request.startsWith(cancel_at))
                QTimer::singleShot(0, run.get(), cancel); // once the fake has taken the request on
        });
        run->start();
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::cancelled);
        QCOMPARE(watch.finished, 1);
        const QList<QByteArray> requests = requests_of("S");
        QVERIFY(!requests.isEmpty());
        if (!cleanup.isEmpty())
            QVERIFY2(requests.last().startsWith(cleanup), requests.last().constData());
        else
            QVERIFY2(!requests.last().contains("abandon") && !requests.last().startsWith("shell:rm"),
                     requests.last().constData());
        QCOMPARE(server().open_sessions("S"), QList<QByteArray>());
        QCOMPARE(server().device_files("S"), QList<QByteArray>());
    }

    // The adb server gone after the whole app was sent: the package manager may have installed it, and
    // the result says so rather than blaming a cable.
    void an_answer_lost_after_the_last_byte_leaves_the_result_unknown_data() {
        QTest::addColumn<QByteArray>("features");
        QTest::addColumn<int>("files");
        QTest::addColumn<QByteArray>("verdict"); // the request whose answer never comes
        QTest::newRow("one file, cmd") << CMD_FEATURES << 1 << QByteArray("exec:cmd package 'install'");
        QTest::newRow("one file, abb_exec") << ABB_FEATURES << 1 << nuls("abb_exec:package|install|");
        QTest::newRow("a split set") << CMD_FEATURES << 2 << QByteArray("exec:cmd package install-commit");
        QTest::newRow("a push") << OLD_FEATURES << 1 << QByteArray("shell:pm install");
    }
    void an_answer_lost_after_the_last_byte_leaves_the_result_unknown() {
        QFETCH(QByteArray, features);
        QFETCH(int, files);
        QFETCH(QByteArray, verdict);
        server().put(u"features_S"_s, features);
        server().put(u"install-answer_S.hang"_s, "");
        const QStringList paths = apks(files, 300000);
        auto run = install(paths);
        test::Journal watch(*run);
        run->start();
        const auto everything_sent = [&] {
            const QList<Upload> uploads = server().uploads();
            return server().count_requests(verdict) == 1 && !watch.progress.isEmpty() &&
                   watch.progress.last().first == run->total() &&
                   std::all_of(uploads.begin(), uploads.end(), [](const Upload& u) { return u.complete; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(everything_sent(), 20000);
        server().stop();
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::result_unknown);
        QVERIFY(!watch.result->success);
        QVERIFY2(watch.result->explanation.contains(u"unknown"_s) &&
                     watch.result->explanation.contains(u"look for the app on the device"_s),
                 qPrintable(watch.result->explanation));
        QVERIFY(!watch.result->explanation.contains(u"unplugged"_s));
        QVERIFY(watch.result->explanation.contains(u"The adb server stopped"_s));
    }

    void a_server_that_stops_during_an_install_is_named() {
        server().put(u"features_S"_s, CMD_FEATURES);
        server().put(u"install-create_S.delay"_s, "60000");
        auto run = install(apks(2, 300000));
        test::Journal watch(*run);
        run->start();
        QTRY_VERIFY_WITH_TIMEOUT(server().count_requests("exec:cmd package install-create") == 1, 10000);
        server().stop();
        QVERIFY(watch.ended());
        QCOMPARE(watch.result->problem, Problem::no_server);
        QVERIFY2(watch.result->explanation.contains(u"The adb server stopped during the install"_s),
                 qPrintable(watch.result->explanation));
        QVERIFY(!watch.result->explanation.contains(u"unplugged"_s));
    }

    void a_large_file_streams_in_little_memory() {
        // Sparse: 64 MiB on the disk's books, next to nothing on the disk.
        const QString file = apk_path(u"large.apk"_s);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("PK\x03\x04", 4);
            QVERIFY(f.resize(64 * 1024 * 1024));
        }
        test::PeakMemory memory;
        bool measured = memory.reset();
        auto run = install({file});
        test::Journal watch(*run);
#if LUMIVO_ASAN
        // AddressSanitizer keeps freed blocks resident in its quarantine, so the peak resident size
        // would count every chunk ever read: the live heap, looked at each time bytes go out, is the
        // measure there.
        const qint64 heap_before = qint64(__sanitizer_get_current_allocated_bytes());
        qint64 heap_peak = 0;
        connect(run.get(), &ApkInstall::progress, this, [&] {
            heap_peak = std::max(heap_peak, qint64(__sanitizer_get_current_allocated_bytes()) - heap_before);
        });
        measured = true;
#endif
        run->start();
        QVERIFY(watch.ended(0, 120000));
        QVERIFY2(watch.result->success, qPrintable(watch.result->message));
        QCOMPARE(server().uploads().at(0).received, 64 * 1024 * 1024);
        QCOMPARE(server().uploads().at(0).sha256, test::sha256_of(file));
        QVERIFY(watch.steady(64 * 1024 * 1024));
        if (!measured)
            QSKIP("this system does not tell a process's peak memory");
#if LUMIVO_ASAN
        const qint64 growth = heap_peak;
#else
        const qint64 growth = memory.growth();
#endif
        // Both ends of the connection live in this process: the bound holds the fake server's buffers too.
        qInfo("memory grew by %lld KiB at most while 64 MiB were sent", growth / 1024);
        QVERIFY2(growth < 24 * 1024 * 1024, qPrintable(QString::number(growth)));
    }
};

QTEST_GUILESS_MAIN(TestApkInstall)
#include "tst_apk_install.moc"
