#include "core/install/BundleContents.h"
#include "core/install/SplitChoice.h"
#include "core/install/ZipArchive.h"
#include "support/ApkBuilder.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using lumivo::DeviceProfile;
using lumivo::test::TestManifest;
using lumivo::test::ZipItem;

Q_DECLARE_METATYPE(lumivo::DeviceProfile)

namespace {

// The parts of a bundletool bundle: a base, three ABIs, four densities, three languages.
QList<lumivo::ApkFacts> eleven_parts() {
    QList<lumivo::ApkFacts> parts;
    const QStringList splits{QString(),          u"config.armeabi_v7a"_s, u"config.arm64_v8a"_s,
                             u"config.x86_64"_s, u"config.mdpi"_s,        u"config.hdpi"_s,
                             u"config.xxhdpi"_s, u"config.xxxhdpi"_s,     u"config.en"_s,
                             u"config.fr"_s,     u"config.de"_s};
    for (const QString& split : splits) {
        lumivo::ApkFacts part;
        part.file = u"/drop/app.apks"_s;
        part.entry =
            split.isEmpty() ? u"splits/base-master.apk"_s : u"splits/base-%1.apk"_s.arg(split.mid(7));
        part.manifest.package = u"com.example.app"_s;
        part.manifest.split = split;
        part.manifest.min_sdk = 24;
        parts.append(part);
    }
    return parts;
}

QStringList splits_of(const QList<lumivo::ApkFacts>& parts) {
    QStringList splits;
    for (const lumivo::ApkFacts& part : parts)
        splits << (part.manifest.split.isEmpty() ? u"base"_s : part.manifest.split);
    return splits;
}

} // namespace

class TestBundleContents : public QObject {
    Q_OBJECT

    lumivo::test::ArchiveFolder archives_;

    static QByteArray apk(const QString& package, const QString& split = {},
                          const QString& min_sdk = u"21"_s) {
        TestManifest manifest;
        manifest.package = package;
        manifest.split = split;
        manifest.min_sdk = min_sdk;
        return lumivo::test::apk_bytes(manifest, 2048);
    }

    QByteArray many_entries(qint64 entries) const {
        const QString path = archives_.write(u"many.zip"_s, {});
        if (!lumivo::test::write_many_entries_zip(path, entries))
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void reads_what_a_device_says_data() {
        QTest::addColumn<QByteArray>("density");
        QTest::addColumn<QByteArray>("abis");
        QTest::addColumn<QByteArray>("persist_locale");
        QTest::addColumn<QByteArray>("product_locale");
        QTest::addColumn<DeviceProfile>("expected");
        QTest::newRow("a phone") << QByteArray("Physical density: 420\n")
                                 << QByteArray("arm64-v8a,armeabi-v7a,armeabi\n") << QByteArray("fr-FR\n")
                                 << QByteArray("en-US\n")
                                 << DeviceProfile{
                                        0, {u"arm64-v8a"_s, u"armeabi-v7a"_s, u"armeabi"_s}, 420, u"fr"_s};
        QTest::newRow("an override, no chosen locale")
            << QByteArray("Physical density: 480\r\nOverride density: 320\r\n") << QByteArray("x86_64\n")
            << QByteArray("\n") << QByteArray("de_AT\n") << DeviceProfile{0, {u"x86_64"_s}, 320, u"de"_s};
        QTest::newRow("nothing said")
            << QByteArray() << QByteArray() << QByteArray() << QByteArray() << DeviceProfile{};
    }
    void reads_what_a_device_says() {
        QFETCH(QByteArray, density);
        QFETCH(QByteArray, abis);
        QFETCH(QByteArray, persist_locale);
        QFETCH(QByteArray, product_locale);
        QFETCH(DeviceProfile, expected);
        QCOMPARE(lumivo::parse_wm_density(density), expected.density);
        QCOMPARE(lumivo::parse_abi_list(abis), expected.abis);
        QCOMPARE(lumivo::parse_language(persist_locale, product_locale), expected.language);
    }

    void chooses_the_parts_for_each_device_data() {
        QTest::addColumn<DeviceProfile>("device");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a 64-bit phone at 420 dpi in French")
            << DeviceProfile{34, {u"arm64-v8a"_s, u"armeabi-v7a"_s}, 420, u"fr"_s}
            << QStringList{u"base"_s, u"config.arm64_v8a"_s, u"config.xxhdpi"_s, u"config.fr"_s} << QString();
        QTest::newRow("a 32-bit tablet at 160 dpi in Japanese")
            << DeviceProfile{28, {u"armeabi-v7a"_s, u"armeabi"_s}, 160, u"ja"_s}
            << QStringList{u"base"_s, u"config.armeabi_v7a"_s, u"config.mdpi"_s} << QString();
        QTest::newRow("an emulator, a density between buckets")
            << DeviceProfile{33, {u"x86_64"_s, u"x86"_s}, 400, u"de"_s}
            << QStringList{u"base"_s, u"config.x86_64"_s, u"config.xxhdpi"_s, u"config.de"_s} << QString();
        QTest::newRow("denser than any part")
            << DeviceProfile{33, {u"arm64-v8a"_s}, 800, u"en"_s}
            << QStringList{u"base"_s, u"config.arm64_v8a"_s, u"config.xxxhdpi"_s, u"config.en"_s}
            << QString();
        QTest::newRow("a processor the bundle lacks")
            << DeviceProfile{33, {u"riscv64"_s}, 420, u"en"_s} << QStringList{}
            << u"app.apks is built for armeabi-v7a, arm64-v8a, x86-64, and this device runs riscv64."_s;
        QTest::newRow("too old a device")
            << DeviceProfile{21, {u"arm64-v8a"_s}, 420, u"en"_s} << QStringList{}
            << u"base-master.apk (in app.apks) needs Android API level 24, and this device has API level 21."_s;
    }
    void chooses_the_parts_for_each_device() {
        QFETCH(DeviceProfile, device);
        QFETCH(QStringList, chosen);
        QFETCH(QString, refusal);
        const lumivo::SplitChoice choice = lumivo::choose_splits(eleven_parts(), device);
        QCOMPARE(choice.refusal, refusal);
        if (choice.ok()) {
            QCOMPARE(splits_of(choice.chosen), chosen);
            QCOMPARE(choice.summary(), u"%1 of 11 parts for this phone"_s.arg(chosen.size()));
        }
    }

    // bundletool's variants by SDK level: the one of the highest level the device runs.
    void takes_the_variant_for_the_devices_sdk() {
        QList<lumivo::ApkFacts> parts = eleven_parts().first(1);
        parts.append(parts.first());
        parts[1].entry = u"splits/base-master_2.apk"_s;
        parts[1].manifest.min_sdk = 31;
        QCOMPARE(lumivo::choose_splits(parts, {30, {}, 0, {}}).chosen.first().entry,
                 u"splits/base-master.apk"_s);
        QCOMPARE(lumivo::choose_splits(parts, {33, {}, 0, {}}).chosen.first().entry,
                 u"splits/base-master_2.apk"_s);
    }

    void reads_a_bundle_in_place_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<ZipItem>>("items");
        QTest::addColumn<int>("apks");
        QTest::addColumn<QStringList>("obbs");
        const QByteArray base = apk(u"com.example.app"_s), fr = apk(u"com.example.app"_s, u"config.fr"_s);
        QTest::newRow(".apks of bundletool, standalones left out")
            << u"app.apks"_s
            << QList<ZipItem>{{u"toc.pb"_s, "x"},
                              {u"splits/base-master.apk"_s, base, true},
                              {u"splits/base-fr.apk"_s, fr, true},
                              {u"standalones/standalone-arm64_v8a.apk"_s, base, true}}
            << 2 << QStringList{};
        QTest::newRow(".apks of SAI, compressed")
            << u"sai.apks"_s << QList<ZipItem>{{u"base.apk"_s, base}, {u"split_config.fr.apk"_s, fr}} << 2
            << QStringList{};
        QTest::newRow(".xapk with an expansion file")
            << u"game.xapk"_s
            << QList<ZipItem>{{u"manifest.json"_s,
                               R"({"package_name": "com.example.app", "expansions": []})"},
                              {u"com.example.app.apk"_s, base, true},
                              {u"Android/obb/com.example.app/main.3.com.example.app.obb"_s,
                               QByteArray(5000, 'o')}}
            << 1 << QStringList{u"main.3.com.example.app.obb"_s};
        QTest::newRow(".apkm") << u"app.apkm"_s
                               << QList<ZipItem>{{u"info.json"_s, "{}"}, {u"base.apk"_s, base, true}} << 1
                               << QStringList{};
    }
    void reads_a_bundle_in_place() {
        QFETCH(QString, name);
        QFETCH(QList<ZipItem>, items);
        QFETCH(int, apks);
        QFETCH(QStringList, obbs);
        const lumivo::BundleContents contents =
            lumivo::inspect_bundle(archives_.write(name, lumivo::test::zip_bytes(items)));
        QVERIFY2(contents.ok(), qPrintable(contents.refusal));
        QCOMPARE(contents.package, u"com.example.app"_s);
        QCOMPARE(contents.apks.size(), apks);
        QStringList seen;
        for (const auto& obb : contents.obbs)
            seen << obb.name;
        QCOMPARE(seen, obbs);
    }

    void refuses_a_bad_bundle_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");
        const QByteArray base = apk(u"com.example.app"_s);
        QTest::newRow("an encrypted .apkm") << u"locked.apkm"_s << QByteArray("APKM\x01\x02 sealed", 14)
                                            << u"locked.apkm is an encrypted APKMirror bundle"_s;
        QTest::newRow("no APK") << u"empty.apks"_s << lumivo::test::zip_bytes({{u"toc.pb"_s, "x"}})
                                << u"empty.apks holds no APK"_s;
        QTest::newRow("two apps") << u"two.apks"_s
                                  << lumivo::test::zip_bytes(
                                         {{u"a.apk"_s, base, true}, {u"b.apk"_s, apk(u"org.other"_s), true}})
                                  << u"two.apks holds parts of two apps (com.example.app and org.other)"_s;
        QTest::newRow("an APK that climbs out")
            << u"evil.xapk"_s << lumivo::test::zip_bytes({{u"../base.apk"_s, base, true}})
            << u"evil.xapk cannot be installed: its entry \"../base.apk\" points outside the archive."_s;
        QTest::newRow("a damaged part")
            << u"bad.apks"_s
            << lumivo::test::zip_bytes({{u"base.apk"_s, "not a zip at all, just text", true}})
            << u"bad.apks cannot be installed: base.apk inside the bundle is not a ZIP archive"_s;
        QTest::newRow("a manifest.json of another app")
            << u"other.xapk"_s
            << lumivo::test::zip_bytes(
                   {{u"manifest.json"_s, R"({"package_name": "org.evil"})"}, {u"a.apk"_s, base, true}})
            << u"its manifest.json names another app"_s;
        // Fifty records of one deflated APK: each would be inflated again.
        QList<ZipItem> parts{{u"base.apk"_s, base}};
        for (int i = 1; i < 50; ++i)
            parts.append({u"split%1.apk"_s.arg(i), base});
        QTest::newRow("records that share one APK")
            << u"shared.apks"_s << lumivo::test::sharing_first_body(lumivo::test::zip_bytes(parts))
            << u"shared.apks cannot be installed: its entries \"base.apk\" and \"split1.apk\" share their data"_s;
        QTest::newRow("more entries than any bundle")
            << u"many.apks"_s << many_entries(lumivo::BUNDLE_ENTRY_LIMIT + 1)
            << u"many.apks cannot be installed: it holds more entries (5001) than any app does."_s;
        QTest::newRow("two expansion files of one name")
            << u"game.xapk"_s
            << lumivo::test::zip_bytes({{u"com.example.app.apk"_s, base, true},
                                        {u"Android/obb/a/main.obb"_s, "first", true},
                                        {u"Android/obb/b/MAIN.obb"_s, "second", true}})
            << u"game.xapk cannot be installed: Android/obb/a/main.obb and Android/obb/b/MAIN.obb would "
               u"both be the expansion file MAIN.obb."_s;
    }
    void the_bundles_of_one_drop_inflate_within_one_budget() {
        // Two bundles of one compressed APK each, and a budget for one and a half of them.
        const QByteArray base = apk(u"com.example.app"_s);
        const QString first =
            archives_.write(u"first.apks"_s, lumivo::test::zip_bytes({{u"base.apk"_s, base}}));
        const QString second =
            archives_.write(u"second.apks"_s, lumivo::test::zip_bytes({{u"base.apk"_s, base}}));
        qint64 budget = base.size() * 3 / 2;
        QVERIFY2(lumivo::inspect_bundle(first, &budget).ok(), "the first fits");
        QCOMPARE(budget, base.size() / 2);
        const lumivo::BundleContents refused = lumivo::inspect_bundle(second, &budget);
        QVERIFY2(refused.refusal.startsWith(u"second.apks cannot be installed: its compressed APKs"_s),
                 qPrintable(refused.refusal));
        // Alone, it has a budget of its own.
        QVERIFY(lumivo::inspect_bundle(second).ok());
    }
    void refuses_a_bad_bundle() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        const lumivo::BundleContents contents = lumivo::inspect_bundle(archives_.write(name, bytes));
        QVERIFY2(contents.refusal.contains(refusal), qPrintable(contents.refusal));
        QVERIFY(contents.apks.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBundleContents)
#include "tst_bundle_contents.moc"
