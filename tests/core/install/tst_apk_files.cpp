#include "core/install/ApkFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

const QByteArray ZIP = QByteArray("PK\x03\x04", 4) + QByteArray(60, 'z');

} // namespace

class TestApkFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusal_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // file, folder, missing
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason"); // words of it; empty: accepted

        QTest::newRow("an APK") << u"app.apk"_s << u"file"_s << ZIP << QString();
        QTest::newRow("upper-case extension") << u"APP.APK"_s << u"file"_s << ZIP << QString();
        QTest::newRow("mixed-case extension") << u"App.Apk"_s << u"file"_s << ZIP << QString();
        QTest::newRow("a name with spaces and quotes")
            << u"my 'best' app.apk"_s << u"file"_s << ZIP << QString();
        QTest::newRow("a ZIP that is not named .apk")
            << u"app.zip"_s << u"file"_s << ZIP << u"app.zip is not an APK: only files ending in .apk"_s;
        QTest::newRow(".apk in the middle") << u"app.apk.txt"_s << u"file"_s << ZIP << u"is not an APK"_s;
        QTest::newRow("no extension") << u"app"_s << u"file"_s << ZIP << u"is not an APK"_s;
        QTest::newRow(".apks bundle") << u"app.apks"_s << u"file"_s << ZIP << QString();
        QTest::newRow(".XAPK bundle") << u"app.XAPK"_s << u"file"_s << ZIP << QString();
        QTest::newRow(".apkm bundle") << u"app.apkm"_s << u"file"_s << ZIP << QString();
        QTest::newRow("an encrypted .apkm") << u"app.apkm"_s << u"file"_s << QByteArray("APKM sealed")
                                            << u"app.apkm is an encrypted APKMirror bundle"_s;
        QTest::newRow("a bundle that is no ZIP") << u"app.xapk"_s << u"file"_s << QByteArray("hello, world")
                                                 << u"app.xapk is not a real app bundle"_s;
        QTest::newRow("a folder") << u"folder.apk"_s << u"folder"_s << QByteArray() << u"is a folder"_s;
        QTest::newRow("a folder of any name") << u"apps"_s << u"folder"_s << QByteArray() << u"is a folder"_s;
        QTest::newRow("missing") << u"gone.apk"_s << u"missing"_s << QByteArray() << u"is no longer there"_s;
        QTest::newRow("empty") << u"empty.apk"_s << u"file"_s << QByteArray() << u"empty.apk is empty"_s;
        QTest::newRow("not a ZIP") << u"text.apk"_s << u"file"_s << QByteArray("hello, world")
                                   << u"text.apk is not a real APK"_s;
        QTest::newRow("shorter than a ZIP header")
            << u"short.apk"_s << u"file"_s << QByteArray("PK") << u"is not a real APK"_s;
        QTest::newRow("another ZIP signature (an empty archive)")
            << u"end.apk"_s << u"file"_s << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')
            << u"is not a real APK"_s;
    }
    void refusal() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (kind == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        } else if (kind == u"folder") {
            QVERIFY(QDir(dir.path()).mkdir(name));
        }
        const std::optional<QString> refusal = apk_refusal(path);
        if (reason.isEmpty()) {
            QCOMPARE(refusal, std::nullopt);
        } else {
            QVERIFY(refusal);
            QVERIFY2(refusal->contains(reason), qPrintable(*refusal));
        }
    }

    void an_unreadable_file_is_refused() {
#ifdef Q_OS_WIN
        QSKIP("permissions that forbid reading are a POSIX test");
#else
        if (geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        const QString path = dir.filePath(u"locked.apk"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ZIP);
        file.close();
        QVERIFY(file.setPermissions({}));
        const std::optional<QString> refusal = apk_refusal(path);
        QVERIFY(refusal);
        QVERIFY2(refusal->startsWith(u"locked.apk cannot be read"_s), qPrintable(*refusal));
#endif
    }

    // How a sentence names an install: one file by its name (not its folder), a split set by its size.
    void files_named_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("name");
        QTest::newRow("one file") << QStringList{u"/home/me/Downloads/app.apk"_s} << u"app.apk"_s;
        QTest::newRow("one file, no folder") << QStringList{u"app.apk"_s} << u"app.apk"_s;
        QTest::newRow("a split set") << QStringList{u"/a/base.apk"_s, u"/a/split_config.en.apk"_s}
                                     << u"2 files"_s;
        QTest::newRow("three") << QStringList{u"a.apk"_s, u"b.apk"_s, u"c.apk"_s} << u"3 files"_s;
    }
    void files_named() {
        QFETCH(QStringList, files);
        QFETCH(QString, name);
        QCOMPARE(apk_files_name(files), name);
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        QTest::newRow("success") << QByteArray("Success\n") << true << QString() << QString();
        QTest::newRow("success, CRLF") << QByteArray("Success\r\n") << true << QString() << QString();
        QTest::newRow("success of an older pm, after its pkg line")
            << QByteArray("\tpkg: /data/local/tmp/lumivo-install-1.apk\r\nSuccess\r\n") << true << QString()
            << QString();
        QTest::newRow("a session created") << QByteArray("Success: created install session [12]\n") << true
                                           << QString() << u"created install session [12]"_s;
        QTest::newRow("code and message")
            << QByteArray(
                   "Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code 1 "
                   "is older than current 2]\n")
            << false << u"INSTALL_FAILED_VERSION_DOWNGRADE"_s
            << u"Downgrade detected: Update version code 1 is older than current 2"_s;
        QTest::newRow("code alone") << QByteArray("Failure [INSTALL_FAILED_OLDER_SDK]\n") << false
                                    << u"INSTALL_FAILED_OLDER_SDK"_s << QString();
        QTest::newRow("brackets inside the message")
            << QByteArray("Failure [INSTALL_FAILED_MISSING_SPLIT: Missing split for com.x [config.arm64]]")
            << false << u"INSTALL_FAILED_MISSING_SPLIT"_s << u"Missing split for com.x [config.arm64]"_s;
        QTest::newRow("a message over two lines")
            << QByteArray("Failure [INSTALL_FAILED_INVALID_APK: first\n  second]\n") << false
            << u"INSTALL_FAILED_INVALID_APK"_s << u"first second"_s;
        QTest::newRow("after an older pm's pkg line")
            << QByteArray("\tpkg: /data/local/tmp/x.apk\r\nFailure [INSTALL_FAILED_ALREADY_EXISTS]\r\n")
            << false << u"INSTALL_FAILED_ALREADY_EXISTS"_s << QString();
        QTest::newRow("a bracket without a code")
            << QByteArray("Failure [not a code: at all]") << false << QString() << u"not a code: at all"_s;
        QTest::newRow("an error line")
            << QByteArray("Error: java.lang.IllegalStateException: boom\n\tat com.android.Foo\n") << false
            << QString() << u"Error: java.lang.IllegalStateException: boom at com.android.Foo"_s;
        QTest::newRow("a shell's complaint") << QByteArray("/system/bin/sh: cmd: not found\n") << false
                                             << QString() << u"/system/bin/sh: cmd: not found"_s;
        QTest::newRow("nothing") << QByteArray() << false << QString() << QString();
        QTest::newRow("blank lines") << QByteArray("\r\n \n") << false << QString() << QString();
    }
    void answers() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, success);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const InstallAnswer parsed = parse_install_answer(answer);
        QCOMPARE(parsed.success, success);
        QCOMPARE(parsed.code, code);
        QCOMPARE(parsed.message, message);
    }

    void a_long_unknown_answer_is_cut_to_one_line() {
        const QByteArray trace =
            "Exception occurred while executing 'install':\n" +
            QByteArray("\tat com.android.server.Something.method(Something.java:1)\n").repeated(100);
        const InstallAnswer parsed = parse_install_answer(trace);
        QVERIFY(!parsed.success);
        QVERIFY(parsed.message.startsWith(u"Exception occurred while executing 'install': at com"_s));
        QVERIFY(parsed.message.size() <= 400);
        QVERIFY(!parsed.message.contains(u'\n'));
    }

    void explanations_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("words"); // empty: no explanation
        QTest::newRow("downgrade") << u"INSTALL_FAILED_VERSION_DOWNGRADE"_s << u"newer version"_s;
        QTest::newRow("other signature")
            << u"INSTALL_FAILED_UPDATE_INCOMPATIBLE"_s << u"signed by someone else"_s;
        QTest::newRow("other certificates")
            << u"INSTALL_PARSE_FAILED_INCONSISTENT_CERTIFICATES"_s << u"signed by someone else"_s;
        QTest::newRow("storage") << u"INSTALL_FAILED_INSUFFICIENT_STORAGE"_s << u"free storage"_s;
        QTest::newRow("ABI") << u"INSTALL_FAILED_NO_MATCHING_ABIS"_s << u"different processor"_s;
        QTest::newRow("older SDK") << u"INSTALL_FAILED_OLDER_SDK"_s << u"newer version of Android"_s;
        QTest::newRow("not an APK") << u"INSTALL_PARSE_FAILED_NOT_APK"_s << u"not a valid APK"_s;
        QTest::newRow("unsigned") << u"INSTALL_PARSE_FAILED_NO_CERTIFICATES"_s << u"not signed"_s;
        QTest::newRow("invalid") << u"INSTALL_FAILED_INVALID_APK"_s << u"not a valid APK"_s;
        QTest::newRow("USB installs off") << u"INSTALL_FAILED_USER_RESTRICTED"_s << u"over USB"_s;
        QTest::newRow("verification") << u"INSTALL_FAILED_VERIFICATION_FAILURE"_s << u"verification"_s;
        QTest::newRow("test-only") << u"INSTALL_FAILED_TEST_ONLY"_s << u"test-only"_s;
        QTest::newRow("permission") << u"INSTALL_FAILED_DUPLICATE_PERMISSION"_s << u"permission"_s;
        QTest::newRow("exists") << u"INSTALL_FAILED_ALREADY_EXISTS"_s << u"already installed"_s;
        QTest::newRow("missing split")
            << u"INSTALL_FAILED_MISSING_SPLIT"_s << u"drop all of its .apk files"_s;
        QTest::newRow("aborted") << u"INSTALL_FAILED_ABORTED"_s << u"cancelled on the device"_s;
        QTest::newRow("unknown") << u"INSTALL_FAILED_SOMETHING_NEW"_s << QString();
        QTest::newRow("lower case is not a code") << u"install_failed_older_sdk"_s << QString();
        QTest::newRow("none") << QString() << QString();
    }
    void explanations() {
        QFETCH(QString, code);
        QFETCH(QString, words);
        const QString explanation = install_failure_explanation(code);
        if (words.isEmpty()) {
            QCOMPARE(explanation, QString());
        } else {
            QVERIFY2(explanation.contains(words), qPrintable(explanation));
            QVERIFY(explanation.endsWith(u'.')); // one sentence, ready to show
        }
    }
};

QTEST_GUILESS_MAIN(TestApkFiles)
#include "tst_apk_files.moc"
