#include "core/files/FileSendPlan.h"
#include "core/files/ScreenshotFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

QByteArray le(quint32 n) {
    char bytes[4];
    qToLittleEndian(n, bytes);
    return QByteArray(bytes, 4);
}

QByteArray dent(quint32 mode, const QByteArray& name) {
    return "DENT" + le(mode) + le(5) + le(7) + le(quint32(name.size())) + name;
}

const QByteArray PNG_START("\x89PNG\r\n\x1a\n", 8);
const QByteArray PNG_END("\0\0\0\0IEND\xae\x42\x60\x82", 12);

} // namespace

class TestFileSendPlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void free_names_never_overwrite_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("is_dir");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << u"photo.jpg"_s << false << QStringList{u"other.jpg"_s} << u"photo.jpg"_s;
        QTest::newRow("taken") << u"photo.jpg"_s << false << QStringList{u"photo.jpg"_s}
                               << u"photo (1).jpg"_s;
        QTest::newRow("taken in another case, as shared storage compares")
            << u"Photo.JPG"_s << false << QStringList{u"photo.jpg"_s} << u"Photo (1).JPG"_s;
        QTest::newRow("the first free number")
            << u"a.zip"_s << false << QStringList{u"a.zip"_s, u"a (1).zip"_s, u"a (2).zip"_s}
            << u"a (3).zip"_s;
        QTest::newRow("the last suffix only")
            << u"backup.tar.gz"_s << false << QStringList{u"backup.tar.gz"_s} << u"backup.tar (1).gz"_s;
        QTest::newRow("no suffix") << u"README"_s << false << QStringList{u"readme"_s} << u"README (1)"_s;
        QTest::newRow("a leading dot is no suffix")
            << u".nomedia"_s << false << QStringList{u".nomedia"_s} << u".nomedia (1)"_s;
        QTest::newRow("a folder keeps its dots")
            << u"My.Album"_s << true << QStringList{u"my.album"_s} << u"My.Album (1)"_s;
    }
    void free_names_never_overwrite() {
        QFETCH(QString, name);
        QFETCH(bool, is_dir);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QSet<QString> lower;
        for (const QString& t : taken)
            lower.insert(t.toLower());
        QCOMPARE(free_name(name, is_dir, lower), expected);
    }

    void listing_entries_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("progress");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("is_dir");
        QTest::addColumn<int>("consumed");
        const auto complete = int(ReadProgress::complete);
        const auto incomplete = int(ReadProgress::incomplete);
        const auto malformed = int(ReadProgress::malformed);
        QTest::newRow("a file") << dent(0100644, "a.jpg") + "DENT" << complete << false << u"a.jpg"_s << false
                                << 25;
        QTest::newRow("a folder") << dent(040775, "Music") << complete << false << u"Music"_s << true << 25;
        QTest::newRow("a name in UTF-8")
            << dent(0100644, "\xc3\xa9t\xc3\xa9.mp3") << complete << false << u"été.mp3"_s << false << 29;
        QTest::newRow("the end") << "DONE" + QByteArray(16, '\0') << complete << true << QString() << false
                                 << 20;
        QTest::newRow("half a header")
            << dent(0100644, "a.jpg").left(12) << incomplete << false << QString() << false << 0;
        QTest::newRow("half a name") << dent(0100644, "a.jpg").left(22) << incomplete << false << QString()
                                     << false << 0;
        QTest::newRow("a refusal") << "FAIL" + le(6) + "denied" << malformed << false << QString() << false
                                   << 14;
        QTest::newRow("garbage") << QByteArray("HTTP/1.1 200 OK\r\n") << malformed << false << QString()
                                 << false << 0;
        QTest::newRow("a name longer than any file system's")
            << dent(0100644, QByteArray(300, 'a')) << malformed << false << QString() << false << 0;
    }
    void listing_entries() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, progress);
        QFETCH(bool, done);
        QFETCH(QString, name);
        QFETCH(bool, is_dir);
        QFETCH(int, consumed);
        const SyncDentRead read = read_sync_dent(bytes);
        QCOMPARE(int(read.progress), progress);
        QCOMPARE(read.done, done);
        QCOMPARE(read.entry.name, name);
        QCOMPARE(read.entry.is_dir, is_dir);
        QCOMPARE(read.consumed, consumed);
        if (read.progress == ReadProgress::malformed)
            QVERIFY(!read.error.isEmpty());
    }

    void packages_are_installed_and_the_rest_sent() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(u"folder.apk"_s)); // a folder is never an app, whatever its name
        const QStringList paths{u"/x/a.apk"_s,
                                u"/x/B.APKS"_s,
                                u"/x/c.xapk"_s,
                                u"/x/d.apkm"_s,
                                u"/x/e.zip"_s,
                                u"/x/f.jpg"_s,
                                dir.filePath(u"folder.apk"_s)};
        const SplitFiles split = split_packages(paths);
        QCOMPARE(split.packages, paths.first(4));
        QCOMPARE(split.others, paths.sliced(4));
    }

    void the_scanner_hears_of_a_path_as_a_quoted_file_uri() {
        QCOMPARE(media_scan_service("/sdcard/Download/it's (1).jpg"),
                 QByteArray("exec:am broadcast -a android.intent.action.MEDIA_SCANNER_SCAN_FILE -d "
                            "'file:///sdcard/Download/it'\\''s%20(1).jpg'"));
    }

    void screenshot_names_are_fit_for_every_system_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"Pixel 7"_s << u"R58M123"_s
                               << u"Pixel 7 R58M123 2026-12-16 09-05-03.png"_s;
        QTest::newRow("a phone on Wi-Fi")
            << u"Pixel 7"_s << u"192.168.1.5:5555"_s << u"Pixel 7 192.168.1.5_5555 2026-12-16 09-05-03.png"_s;
        QTest::newRow("characters Windows refuses")
            << u"A<b>|c?*\"/\\"_s << u"S"_s << u"A_b__c_____ S 2026-12-16 09-05-03.png"_s;
        QTest::newRow("a model that is its serial")
            << u"R58M"_s << u"R58M"_s << u"R58M 2026-12-16 09-05-03.png"_s;
        QTest::newRow("trailing dots and a leading one")
            << u".hidden..."_s << u"S"_s << u"hidden S 2026-12-16 09-05-03.png"_s;
        QTest::newRow("control characters") << u"a\nb\tc"_s << u"S"_s << u"a_b_c S 2026-12-16 09-05-03.png"_s;
    }
    void screenshot_names_are_fit_for_every_system() {
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(QString, expected);
        const QDateTime when(QDate(2026, 12, 16), QTime(9, 5, 3));
        QCOMPARE(screenshot_file_name(model, serial, when), expected);
    }

    void a_screenshot_never_replaces_another() {
        QTemporaryDir dir;
        QCOMPARE(free_local_name(dir.path(), u"a.png"_s), u"a.png"_s);
        for (const QString& name : {u"a.png"_s, u"a (1).png"_s}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(free_local_name(dir.path(), u"a.png"_s), u"a (2).png"_s);
    }

    void pictures_are_told_from_other_bytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QString>("text");
        QTest::newRow("a whole PNG") << PNG_START + "IHDR..." + PNG_END << true << true << QString();
        QTest::newRow("a PNG cut short") << PNG_START + "IHDR..." << true << false << QString();
        QTest::newRow("a refusal") << QByteArray("Capturing failed.\n") << false << false
                                   << u"Capturing failed."_s;
        QTest::newRow("binary garbage")
            << QByteArray("\x01\x02\xff\xfe\x00garbage", 12) << false << false << QString();
        QTest::newRow("nothing") << QByteArray() << false << false << QString();
    }
    void pictures_are_told_from_other_bytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, starts);
        QFETCH(bool, ends);
        QFETCH(QString, text);
        QCOMPARE(starts_as_png(bytes), starts);
        QCOMPARE(ends_as_png(bytes), ends);
        if (!starts)
            QCOMPARE(non_png_text(bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestFileSendPlan)
#include "tst_file_send_plan.moc"
