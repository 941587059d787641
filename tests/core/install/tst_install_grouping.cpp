#include "core/install/InstallGrouping.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "name.apk:package:split:versionCode:minSdk", the split empty for a base.
QList<lumivo::ApkFacts> apks_of(const QStringList& lines) {
    QList<lumivo::ApkFacts> apks;
    for (const QString& line : lines) {
        const QStringList f = line.split(u':');
        lumivo::ApkFacts apk;
        apk.file = u"/drop/"_s + f.value(0);
        apk.manifest.package = f.value(1);
        apk.manifest.split = f.value(2);
        apk.manifest.version_code = f.value(3, u"1"_s).toLongLong();
        apk.manifest.min_sdk = f.value(4, u"21"_s).toInt();
        apks.append(apk);
    }
    return apks;
}

} // namespace

class TestInstallGrouping : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groups_files_into_installs_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("installs"); // each: its files in install order, joined by '+'
        QTest::addColumn<QString>("refusal");
        QTest::newRow("one APK") << QStringList{u"a.apk:p.a::3"_s} << QStringList{u"a.apk"_s} << QString();
        QTest::newRow("a base and its splits, the base last")
            << QStringList{u"de.apk:p.a:config.de:3"_s, u"arm.apk:p.a:config.arm64_v8a:3"_s,
                           u"a.apk:p.a::3"_s}
            << QStringList{u"a.apk+de.apk+arm.apk"_s} << QString();
        QTest::newRow("two apps") << QStringList{u"a.apk:p.a::1"_s, u"b.apk:p.b::1"_s}
                                  << QStringList{u"a.apk"_s, u"b.apk"_s} << QString();
        QTest::newRow("two split apps, their files mixed")
            << QStringList{u"a.apk:p.a::1"_s, u"b-hdpi.apk:p.b:config.hdpi:2"_s,
                           u"a-fr.apk:p.a:config.fr:1"_s, u"b.apk:p.b::2"_s}
            << QStringList{u"a.apk+a-fr.apk"_s, u"b.apk+b-hdpi.apk"_s} << QString();
        QTest::newRow("two bases of one package")
            << QStringList{u"a.apk:p.a::1"_s, u"a-old.apk:p.a::0"_s} << QStringList{}
            << u"a.apk and a-old.apk are both the base of p.a: choose one of them."_s;
        QTest::newRow("a split without its base")
            << QStringList{u"a.apk:p.a::1"_s, u"b-fr.apk:p.b:config.fr:1"_s} << QStringList{}
            << u"b-fr.apk is only a part (config.fr) of p.b, and the app's base APK is not among the files: "
               u"add it."_s;
        QTest::newRow("one split twice")
            << QStringList{u"a.apk:p.a::1"_s, u"fr.apk:p.a:config.fr:1"_s, u"fr2.apk:p.a:config.fr:1"_s}
            << QStringList{}
            << u"fr.apk and fr2.apk are the same part (config.fr) of p.a: choose one of them."_s;
        QTest::newRow("a split of another version")
            << QStringList{u"a.apk:p.a::7"_s, u"fr.apk:p.a:config.fr:6"_s} << QStringList{}
            << u"fr.apk belongs to version 6 of p.a, but its base a.apk is version 7: they cannot be "
               u"installed "
               u"together."_s;
    }
    void groups_files_into_installs() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, installs);
        QFETCH(QString, refusal);
        const lumivo::AppGrouping grouping = lumivo::group_apks(apks_of(files));
        QCOMPARE(grouping.refusal, refusal);
        QStringList seen;
        for (const QList<lumivo::ApkFacts>& app : grouping.apps) {
            QStringList names;
            for (const lumivo::ApkFacts& apk : app)
                names << apk.display_name();
            seen << names.join(u'+');
        }
        QCOMPARE(seen, installs);
    }

    void refuses_an_app_newer_than_the_device_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("device_sdk");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("fits") << QStringList{u"a.apk:p.a::1:21"_s} << 30 << QString();
        QTest::newRow("exactly") << QStringList{u"a.apk:p.a::1:30"_s} << 30 << QString();
        QTest::newRow("device unknown") << QStringList{u"a.apk:p.a::1:34"_s} << 0 << QString();
        QTest::newRow("too new") << QStringList{u"a.apk:p.a::1:34"_s} << 30
                                 << u"a.apk needs Android API level 34, and this device has API level 30."_s;
        QTest::newRow("a split too new")
            << QStringList{u"a.apk:p.a::1:21"_s, u"fr.apk:p.a:config.fr:1:33"_s} << 30
            << u"fr.apk needs Android API level 33, and this device has API level 30."_s;
    }
    void refuses_an_app_newer_than_the_device() {
        QFETCH(QStringList, files);
        QFETCH(int, device_sdk);
        QFETCH(QString, refusal);
        QCOMPARE(lumivo::sdk_refusal(apks_of(files), device_sdk).value_or(QString()), refusal);
    }

    void a_preview_build_is_named_as_such() {
        QList<lumivo::ApkFacts> app = apks_of({u"a.apk:p.a::1"_s});
        app[0].manifest.min_sdk = 10000;
        app[0].manifest.min_sdk_text = u"Baklava"_s;
        QCOMPARE(lumivo::sdk_refusal(app, 35).value_or(QString()),
                 u"a.apk needs the preview release Baklava of Android, and this device has API level 35."_s);
    }
};

QTEST_GUILESS_MAIN(TestInstallGrouping)
#include "tst_install_grouping.moc"
