// The manifest reader against the format's reference tool: Debian's aapt compiles real manifests and
// says what it reads in them, so neither the reader nor the tests' own writer is checked only against
// the other.
#include "core/install/ApkInspection.h"
#include "core/install/BinaryManifest.h"
#include "support/ApkBuilder.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using lumivo::test::TestManifest;

Q_DECLARE_METATYPE(TestManifest)

namespace {

const QString FRAMEWORK = u"/usr/share/android-framework-res/framework-res.apk"_s;

// What `aapt dump badging` says of an APK: the facts the reader takes, as text.
struct Badging {
    QString package, split, version_code, sdk;
};

} // namespace

class TestBinaryManifest : public QObject {
    Q_OBJECT

    QString aapt_;
    QTemporaryDir dir_;

    QString run_aapt(const QStringList& arguments) {
        QProcess aapt;
        aapt.setProcessChannelMode(QProcess::MergedChannels);
        aapt.start(aapt_, arguments);
        if (!aapt.waitForFinished(30000) || aapt.exitCode() != 0)
            return u"FAILED: "_s + QString::fromUtf8(aapt.readAll());
        return QString::fromUtf8(aapt.readAll());
    }

    std::optional<Badging> badging(const QString& apk) {
        const QString out = run_aapt({u"dump"_s, u"badging"_s, apk});
        static const QRegularExpression package(u"^package: name='([^']*)' versionCode='([^']*)'"_s,
                                                QRegularExpression::MultilineOption);
        static const QRegularExpression split(u" split='([^']*)'"_s);
        static const QRegularExpression sdk(u"^sdkVersion:'([^']*)'"_s, QRegularExpression::MultilineOption);
        const QRegularExpressionMatch p = package.match(out);
        if (!p.hasMatch()) {
            qWarning("aapt: %s", qPrintable(out));
            return std::nullopt;
        }
        const QString first_line = out.section(u'\n', 0, 0);
        const QRegularExpressionMatch m = sdk.match(out);
        return Badging{p.captured(1), split.match(first_line).captured(1), p.captured(2),
                       m.hasMatch() ? m.captured(1) : u"1"_s};
    }

    static QByteArray patched32(QByteArray bytes, qsizetype at, quint32 value) {
        qToLittleEndian(value, bytes.data() + at);
        return bytes;
    }
    static QByteArray patched16(QByteArray bytes, qsizetype at, quint16 value) {
        qToLittleEndian(value, bytes.data() + at);
        return bytes;
    }
    // Where the n-th start of an element lies, found by walking the chunks.
    static qsizetype element(const QByteArray& bytes, int n) {
        for (qsizetype at = 8; at + 8 <= bytes.size();
             at += qFromLittleEndian<quint32>(bytes.data() + at + 4))
            if (qFromLittleEndian<quint16>(bytes.data() + at) == 0x0102 && n-- == 0)
                return at;
        return -1;
    }
    static QByteArray manifest_of(const QString& package, const QString& split = {}) {
        TestManifest manifest;
        manifest.package = package;
        manifest.split = split;
        return lumivo::test::binary_manifest(manifest);
    }
    bool has_aapt() const { return !aapt_.isEmpty(); }

    static QString reader_sdk(const lumivo::ManifestFacts& facts) {
        return facts.min_sdk_text.isEmpty() ? QString::number(facts.min_sdk) : facts.min_sdk_text;
    }

private Q_SLOTS:
    void initTestCase() {
#ifndef Q_OS_WIN // aapt, the reference, runs on Linux only
        aapt_ = QStandardPaths::findExecutable(u"aapt"_s);
        if (!QFile::exists(FRAMEWORK))
            aapt_.clear();
#endif
        QVERIFY(dir_.isValid());
    }

    void refuses_damaged_manifests_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = lumivo::test::binary_manifest({});
        const qsizetype pool = 8;                    // the string pool follows the file's header
        const qsizetype manifest = element(good, 0); // <manifest>
        QTest::newRow("empty") << QByteArray() << u"not in Android's compiled XML form"_s;
        QTest::newRow("text XML") << QByteArray("<?xml version=\"1.0\"?><manifest/>") << u"compiled XML"_s;
        QTest::newRow("cut in its header") << good.first(6) << u"compiled XML"_s;
        QTest::newRow("longer than it is") << patched32(good, 4, quint32(good.size() + 64)) << u"cut short"_s;
        QTest::newRow("a chunk longer than the file")
            << patched32(good, pool + 4, 0x7fffffff) << u"cut short"_s;
        QTest::newRow("more strings than fit") << patched32(good, pool + 8, 0x7fffffff) << u"more strings"_s;
        QTest::newRow("strings outside the pool")
            << patched32(good, pool + 20, 0x7fffffff) << u"outside it"_s;
        QTest::newRow("a string running past the pool")
            << patched16(good, pool + 28 + 4 * 11, 0x7fff) << u"name is not in the string pool"_s;
        QTest::newRow("an element named by no string")
            << patched32(good, manifest + 20, 9999) << u"name is not in the string pool"_s;
        QTest::newRow("attributes outside the element")
            << patched16(good, manifest + 24, 0xfff0) << u"attributes lie outside"_s;
        QTest::newRow("a package named by no string")
            << patched32(good, manifest + 36 + 8, 9999) << u"package name is not a valid name"_s;
        QTest::newRow("first element not <manifest>")
            << patched32(good, manifest + 20, 7) << u"not <manifest>"_s;
        QTest::newRow("a package that climbs")
            << manifest_of(u"../../etc"_s) << u"package name is not a valid name"_s;
        QTest::newRow("a split with a space")
            << manifest_of(u"a.b"_s, u"config x"_s) << u"split name is not a valid name"_s;
        QTest::newRow("no package") << manifest_of(QString()) << u"package name is not a valid name"_s;
        QTest::newRow("larger than any real one")
            << QByteArray(lumivo::MANIFEST_SIZE_LIMIT + 1, '\0') << u"larger than any real one"_s;
    }
    void refuses_damaged_manifests() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const lumivo::ManifestReading reading = lumivo::read_binary_manifest(bytes);
        QVERIFY(!reading.ok());
        QVERIFY2(reading.error.contains(reason), qPrintable(reading.error));
    }

    // A manifest cut anywhere, its declared length cut with it: refused, or read as it was, never more.
    void every_cut_is_refused_or_read_whole() {
        for (const bool utf8 : {false, true}) {
            const QByteArray good =
                lumivo::test::binary_manifest({u"com.example.cut"_s, u"config.de"_s, 9, u"30"_s, utf8});
            for (qsizetype n = 0; n < good.size(); ++n) {
                const QByteArray cut = n >= 8 ? patched32(good.first(n), 4, quint32(n)) : good.first(n);
                const lumivo::ManifestReading reading = lumivo::read_binary_manifest(cut);
                if (reading.ok()) {
                    QCOMPARE(reading.facts.package, u"com.example.cut"_s);
                    QCOMPARE(reading.facts.split, u"config.de"_s);
                }
            }
        }
    }

    void reads_what_aapt_compiles_data() {
        QTest::addColumn<QString>("attributes"); // of <manifest>, beside the android namespace
        QTest::addColumn<QString>("inside");     // what <manifest> holds
        QTest::newRow("base") << u"package=\"com.example.app\" android:versionCode=\"7\""_s
                              << u"<uses-sdk android:minSdkVersion=\"21\"/>"_s;
        QTest::newRow("split")
            << u"package=\"org.test.split\" split=\"config.arm64_v8a\" android:versionCode=\"3\""_s
            << u"<uses-sdk android:minSdkVersion=\"26\" android:targetSdkVersion=\"33\"/>"_s;
        QTest::newRow("largest versionCode") << u"package=\"a.b\" android:versionCode=\"2147483647\""_s
                                             << u"<uses-sdk android:minSdkVersion=\"1\"/>"_s;
        QTest::newRow("hex versionCode") << u"package=\"a.b\" android:versionCode=\"0x10\""_s << QString();
        QTest::newRow("no uses-sdk") << u"package=\"a.b.c\" android:versionCode=\"1\""_s << QString();
        QTest::newRow("uses-sdk after the application")
            << u"package=\"com.example.big\" android:versionCode=\"12\""_s
            << u"<application android:label=\"Big\"><activity android:name=\".Main\"><intent-filter>"
               u"<action android:name=\"android.intent.action.MAIN\"/></intent-filter></activity>"
               u"<uses-sdk android:minSdkVersion=\"99\"/></application>"
               u"<uses-permission android:name=\"android.permission.INTERNET\"/>"
               u"<uses-sdk android:minSdkVersion=\"24\"/>"_s;
        QTest::newRow("code name") << u"package=\"com.example.preview\" android:versionCode=\"1\""_s
                                   << u"<uses-sdk android:minSdkVersion=\"Tiramisu\"/>"_s;
    }
    void reads_what_aapt_compiles() {
        if (!has_aapt())
            QSKIP("Debian's aapt and android-framework-res are needed (scripts/install-deps)");
        QFETCH(QString, attributes);
        QFETCH(QString, inside);
        const QString xml = dir_.filePath(u"AndroidManifest.xml"_s);
        const QString apk =
            dir_.filePath(u"%1.apk"_s.arg(QLatin1StringView(QTest::currentDataTag())).replace(u' ', u'_'));
        QFile source(xml);
        QVERIFY(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        source.write(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest xmlns:android=\"http://schemas."
                     u"android.com/apk/res/android\" %1>%2</manifest>\n"_s.arg(attributes, inside)
                         .toUtf8());
        source.close();
        const QString made =
            run_aapt({u"package"_s, u"-f"_s, u"-M"_s, xml, u"-I"_s, FRAMEWORK, u"-F"_s, apk});
        QVERIFY2(!made.startsWith(u"FAILED"_s), qPrintable(made));
        const std::optional<Badging> expected = badging(apk);
        QVERIFY(expected);
        const lumivo::ApkInspection read = lumivo::inspect_apk(apk);
        QVERIFY2(read.ok(), qPrintable(read.refusal));
        QCOMPARE(read.facts.manifest.package, expected->package);
        QCOMPARE(read.facts.manifest.split, expected->split);
        QCOMPARE(QString::number(read.facts.manifest.version_code), expected->version_code);
        QCOMPARE(reader_sdk(read.facts.manifest), expected->sdk);
    }

    // The tests' writer makes what aapt reads as the writer meant: its manifests stand for real ones.
    void the_tests_writer_writes_what_aapt_reads_data() {
        QTest::addColumn<TestManifest>("manifest");
        QTest::newRow("base, UTF-16") << TestManifest{u"com.example.app"_s, {}, 5, u"21"_s, false};
        QTest::newRow("split, UTF-8")
            << TestManifest{u"com.example.app"_s, u"config.xxhdpi"_s, 5, u"23"_s, true};
        QTest::newRow("code name") << TestManifest{u"x.y"_s, {}, 1, u"UpsideDownCake"_s, false};
    }
    void the_tests_writer_writes_what_aapt_reads() {
        if (!has_aapt())
            QSKIP("Debian's aapt and android-framework-res are needed (scripts/install-deps)");
        QFETCH(TestManifest, manifest);
        const QString apk = dir_.filePath(u"written.apk"_s);
        QFile file(apk);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lumivo::test::apk_bytes(manifest));
        file.close();
        const std::optional<Badging> seen = badging(apk);
        QVERIFY(seen);
        QCOMPARE(seen->package, manifest.package);
        QCOMPARE(seen->split, manifest.split);
        QCOMPARE(seen->version_code, QString::number(manifest.version_code));
        QCOMPARE(seen->sdk, manifest.min_sdk);
        const lumivo::ApkInspection read = lumivo::inspect_apk(apk);
        QVERIFY2(read.ok(), qPrintable(read.refusal));
        QCOMPARE(reader_sdk(read.facts.manifest), manifest.min_sdk);
    }
};

QTEST_GUILESS_MAIN(TestBinaryManifest)
#include "tst_binary_manifest.moc"
