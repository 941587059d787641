// A bundle's install against the fake adb server: the device's answers choose the parts, which are
// streamed from the archive into one session, and an .xapk's expansion files follow by the sync protocol.
#include "FakeAdbServer.h"
#include "InstallFixture.h"
#include "core/install/ApkInstall.h"
#include "support/ApkBuilder.h"

#include <QCryptographicHash>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace lumivo;

namespace {

QByteArray part(const QString& split, qint64 size, const QString& min_sdk = u"24"_s) {
    test::TestManifest manifest;
    manifest.split = split;
    manifest.min_sdk = min_sdk;
    return test::apk_bytes(manifest, size, quint32(qHash(split)));
}

QByteArray sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestBundleInstall : public QObject, test::InstallFixture {
    Q_OBJECT

    // A device's answers to what the split choice asks.
    void describe_device(const QByteArray& sdk, const QByteArray& abis, const QByteArray& locale,
                         const QByteArray& density) {
        server().put(u"-s_S_shell_getprop_ro.build.version.sdk"_s, sdk + '\n');
        server().put(u"-s_S_shell_getprop_ro.product.cpu.abilist"_s, abis + '\n');
        server().put(u"-s_S_shell_getprop_persist.sys.locale"_s, locale + '\n');
        server().put(u"-s_S_shell_wm_density"_s, "Physical density: " + density + '\n');
    }
    QString bundle(const QString& name, const QList<test::ZipItem>& items) {
        const QString path = apk_path(name);
        return test::write_zip(path, items) ? path : QString();
    }
    QList<QByteArray> written() {
        QList<QByteArray> hashes;
        for (const test::FakeAdbServer::Upload& upload : server().uploads())
            if (upload.complete)
                hashes << upload.sha256;
        return hashes;
    }

private Q_SLOTS:
    void init() { QVERIFY(set_up("S device usb:1-1 transport_id:1\n")); }
    void cleanup() { tear_down(); }

    void sends_the_parts_for_the_device_in_one_session() {
        describe_device("34", "arm64-v8a,armeabi-v7a", "fr-FR", "440");
        const QByteArray base = part({}, 300 * 1024), arm = part(u"config.arm64_v8a"_s, 200 * 1024),
                         xxhdpi = part(u"config.xxhdpi"_s, 50 * 1024), fr = part(u"config.fr"_s, 9000);
        const QString path =
            bundle(u"app.apks"_s, {{u"toc.pb"_s, "toc"},
                                   {u"splits/base-master.apk"_s, base, true},
                                   {u"splits/base-arm64_v8a.apk"_s, arm, true},
                                   {u"splits/base-x86_64.apk"_s, part(u"config.x86_64"_s, 9000), true},
                                   {u"splits/base-xxhdpi.apk"_s, xxhdpi, false},
                                   {u"splits/base-mdpi.apk"_s, part(u"config.mdpi"_s, 9000), true},
                                   {u"splits/base-fr.apk"_s, fr, true},
                                   {u"splits/base-de.apk"_s, part(u"config.de"_s, 9000), true},
                                   {u"standalones/standalone.apk"_s, base, true}});
        ApkInstall install(server().port(), u"S"_s, {path}, quick());
        test::Journal journal(install);
        install.start();
        QVERIFY(journal.ended());
        QVERIFY2(journal.result->success, qPrintable(journal.result->explanation + journal.result->message));
        QCOMPARE(journal.result->explanation, u"Installed: 4 of 7 parts for this phone."_s);
        QCOMPARE(server().count_requests("exec:cmd package install-create"), 1);
        QCOMPARE(server().count_requests("exec:cmd package install-write"), 4);
        QCOMPARE(written(), (QList<QByteArray>{sha(base), sha(arm), sha(xxhdpi), sha(fr)}));
        QVERIFY(journal.steady(base.size() + arm.size() + xxhdpi.size() + fr.size()));
        QVERIFY(server().open_sessions("S").isEmpty());
    }

    void pushes_an_xapks_expansion_files_after_the_app() {
        describe_device("30", "arm64-v8a", "en-US", "420");
        const QByteArray base = part({}, 64 * 1024), obb(300 * 1024, 'o');
        const QString path = bundle(
            u"game.xapk"_s, {{u"manifest.json"_s, R"({"package_name": "com.example.app"})"},
                             {u"com.example.app.apk"_s, base, true},
                             {u"Android/obb/com.example.app/main.7.com.example.app.obb"_s, obb, true}});
        ApkInstall install(server().port(), u"S"_s, {path}, quick());
        test::Journal journal(install);
        install.start();
        QVERIFY(journal.ended());
        QVERIFY2(journal.result->success, qPrintable(journal.result->explanation + journal.result->message));
        QCOMPARE(server().device_files("S"),
                 QList<QByteArray>{"/sdcard/Android/obb/com.example.app/main.7.com.example.app.obb"});
        QCOMPARE(written(), (QList<QByteArray>{sha(base), sha(obb)}));
        // The session is sized for the APK alone: the expansion file is no part of it.
        const QList<QByteArray> requests = server().device_requests("S");
        const auto create = std::find_if(requests.begin(), requests.end(),
                                         [](const QByteArray& r) { return r.contains("install-create"); });
        QVERIFY(create != requests.end());
        QVERIFY2(create->contains("-S " + QByteArray::number(base.size()) + ' ') ||
                     create->endsWith("-S " + QByteArray::number(base.size())),
                 create->constData());
    }

    void refuses_before_sending_what_the_device_cannot_take_data() {
        QTest::addColumn<QByteArray>("sdk");
        QTest::addColumn<QByteArray>("abis");
        QTest::addColumn<QString>("reason");
        QTest::newRow("an older Android")
            << QByteArray("23") << QByteArray("arm64-v8a")
            << u"needs Android API level 24, and this device has API level 23"_s;
        QTest::newRow("another processor") << QByteArray("34") << QByteArray("x86")
                                           << u"app.apks is built for arm64-v8a, and this device runs x86."_s;
    }
    void refuses_before_sending_what_the_device_cannot_take() {
        QFETCH(QByteArray, sdk);
        QFETCH(QByteArray, abis);
        QFETCH(QString, reason);
        describe_device(sdk, abis, "en", "420");
        const QString path = bundle(
            u"app.apks"_s, {{u"splits/base-master.apk"_s, part({}, 4096), true},
                            {u"splits/base-arm64_v8a.apk"_s, part(u"config.arm64_v8a"_s, 4096), true}});
        ApkInstall install(server().port(), u"S"_s, {path}, quick());
        test::Journal journal(install);
        install.start();
        QVERIFY(journal.ended());
        QCOMPARE(journal.result->problem, InstallResult::Problem::rejected_file);
        QVERIFY2(journal.result->explanation.contains(reason), qPrintable(journal.result->explanation));
        QCOMPARE(server().count_requests("exec:cmd package install"), 0);
    }

    // APKs whose manifests the caller read: an app too new for the device is refused before a byte goes.
    void checked_apks_too_new_for_the_device_are_refused_first() {
        describe_device("26", "arm64-v8a", "en", "420");
        const QString path = apk_path(u"new.apk"_s);
        QVERIFY(test::write_zip(
            path, {{u"AndroidManifest.xml"_s, test::binary_manifest({u"p.a"_s, {}, 1, u"33"_s})}}));
        ApkInstall install(server().port(), u"S"_s, {path}, quick());
        install.set_checked_apps({inspect_apk(path).facts});
        test::Journal journal(install);
        install.start();
        QVERIFY(journal.ended());
        QCOMPARE(journal.result->explanation,
                 u"new.apk needs Android API level 33, and this device has API level 26."_s);
        QCOMPARE(server().count_requests("exec:cmd package"), 0);
    }
};

QTEST_GUILESS_MAIN(TestBundleInstall)
#include "tst_bundle_install.moc"
