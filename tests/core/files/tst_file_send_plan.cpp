#include "core/files/FileSendPlan.h"
#include "core/files/ScreenshotFile.h"

#include <QDir>
#include <QFile>
#include <QLocale>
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

    void screenshot_names_fit_in_255_bytes_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("starts");
        const QString cjk = QString(70, QChar(0x6F22));                           // 3 bytes each
        const QString emoji = QString(60, u'x').replace(u"x"_s, u"\U0001F600"_s); // 4 bytes each
        QTest::newRow("a long CJK model") << cjk << u"S"_s << QString(60, QChar(0x6F22)) + u" S "_s;
        QTest::newRow("a long CJK model and serial")
            << cjk << QString(70, QChar(0x5B57))
            << QString(60, QChar(0x6F22)) + u" "_s + QString(14, QChar(0x5B57)) + u' ';
        QTest::newRow("emoji are never halved") << emoji << u"S"_s + emoji << emoji.left(60) + u' ';
        QTest::newRow("bidirectional controls")
            << u"Evil\u202Egnp.exe\u2066"_s << u"S"_s << u"Evil_gnp.exe_ S 2026-12-16 09-05-03.png"_s;
    }
    void screenshot_names_fit_in_255_bytes() {
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(QString, starts);
        const QDateTime when(QDate(2026, 12, 16), QTime(9, 5, 3));
        const QString name = screenshot_file_name(model, serial, when);
        QVERIFY2(numbered_name(name, SCREENSHOT_NUMBER_LIMIT).toUtf8().size() <= 255, qPrintable(name));
        QVERIFY(name.endsWith(u" 2026-12-16 09-05-03.png"_s));
        QVERIFY2(name.startsWith(starts), qPrintable(name));
        QCOMPARE(QString::fromUtf8(name.toUtf8()), name); // whole characters only
    }

    void screenshots_take_numbered_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("numbered");
        QTest::newRow("the first") << u"a.png"_s << 1 << u"a.png"_s;
        QTest::newRow("the second") << u"a.png"_s << 2 << u"a (2).png"_s;
        QTest::newRow("the last") << u"a b.png"_s << SCREENSHOT_NUMBER_LIMIT << u"a b (9999).png"_s;
    }
    void screenshots_take_numbered_names() {
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(QString, numbered);
        QCOMPARE(numbered_name(name, number), numbered);
    }

    void a_pictures_size_comes_from_its_header_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QSize>("size");
        const auto ihdr = [](quint32 width, quint32 height) {
            QByteArray bytes = PNG_START + QByteArray("\0\0\0\x0dIHDR", 8);
            char be[8];
            qToBigEndian(width, be);
            qToBigEndian(height, be + 4);
            return bytes + QByteArray(be, 8);
        };
        QTest::newRow("a phone's screen") << ihdr(1080, 2400) << QSize(1080, 2400);
        QTest::newRow("too short") << ihdr(1080, 2400).chopped(1) << QSize();
        QTest::newRow("no width") << ihdr(0, 2400) << QSize();
        QTest::newRow("no IHDR first") << QByteArray(ihdr(1, 1)).replace("IHDR", "tEXt") << QSize();
        QTest::newRow("not a PNG") << QByteArray(24, 'x') << QSize();
    }
    void a_pictures_size_comes_from_its_header() {
        QFETCH(QByteArray, head);
        QFETCH(QSize, size);
        QCOMPARE(png_size(head).value_or(QSize()), size);
    }

    void a_full_folder_says_so_data() {
        QTest::addColumn<bool>("disk_full");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("no_room");
        QTest::newRow("the system says the disk is full") << true << qint64(10'000'000) << true;
        QTest::newRow("fewer bytes free than the picture") << false << qint64(1000) << true;
        QTest::newRow("room enough: another fault") << false << qint64(10'000'000) << false;
        QTest::newRow("free space unknown") << false << qint64(-1) << false;
    }
    void a_full_folder_says_so() {
        QFETCH(bool, disk_full);
        QFETCH(qint64, free);
        QFETCH(bool, no_room);
        const QString text = save_failure_text(u"/pictures/Lumivo"_s, disk_full, free, 2'000'000);
        QVERIFY(text.contains(QDir::toNativeSeparators(u"/pictures/Lumivo"_s)));
        QCOMPARE(text.contains(u"has no room for the screenshot"_s), no_room);
        if (no_room) {
            QVERIFY2(text.contains(QLocale::system().formattedDataSize(2'000'000)), qPrintable(text));
            QVERIFY2(text.contains(QLocale::system().formattedDataSize(std::max<qint64>(free, 0))),
                     qPrintable(text));
        }
    }

    void remote_names_are_one_segment_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        const QString e_acute(300, QChar(0xE9)); // 600 bytes
        QTest::newRow("a file") << u"/home/a/photo.jpg"_s << u"photo.jpg"_s;
        QTest::newRow("a folder with a slash") << u"/home/a/Album/"_s << u"Album"_s;
        QTest::newRow("a folder and a dot") << u"/home/a/Album/."_s << u"Album"_s;
        QTest::newRow("a folder and two dots") << u"/home/a/Album/.."_s << u"a"_s;
        QTest::newRow("dots in the middle") << u"/home/./a/../b/x.txt"_s << u"x.txt"_s;
        QTest::newRow("the root") << u"/"_s << u"Files"_s;
        QTest::newRow("above the root") << u"/.."_s << u"Files"_s;
        QTest::newRow("a drive") << u"C:/"_s << u"Files"_s;
        QTest::newRow("a NUL") << u"/home/a\0b"_s << u"a_b"_s;
        QTest::newRow("600 bytes") << u"/home/"_s + e_acute << QString(127, QChar(0xE9));
        QTest::newRow("never half a character")
            << u"/home/a"_s + QString(64, u'x').replace(u"x"_s, u"\U0001F600"_s)
            << u"a"_s + QString(63, u'x').replace(u"x"_s, u"\U0001F600"_s);
    }
    void remote_names_are_one_segment() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(remote_name(path), name);
        QVERIFY(remote_name(path).toUtf8().size() <= REMOTE_NAME_BYTES);
    }

    void a_numbered_name_stays_within_255_bytes() {
        const QString name = QString(251, u'n') + u".txt"_s;
        const QString free = free_name(name, false, {name.toLower()});
        QCOMPARE(free.toUtf8().size(), 255);
        QVERIFY2(free.endsWith(u"n (1).txt"_s), qPrintable(free));
    }

    void only_names_that_may_clash_are_kept_data() {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the same name") << u"photo.jpg"_s << true;
        QTest::newRow("a numbered one") << u"photo (3).jpg"_s << true;
        QTest::newRow("another") << u"music.mp3"_s << false;
        QTest::newRow("a long name's numbered one, cut") << u"a very long name of a song (1).mp3"_s << true;
        QTest::newRow("a short name's start only") << u"ph"_s << false;
    }
    void only_names_that_may_clash_are_kept() {
        QFETCH(QString, listed);
        QFETCH(bool, kept);
        const ClashFilter filter({u"Photo.jpg"_s, u"A Very Long Name of a Song That Goes On.mp3"_s});
        QCOMPARE(filter.may_clash(listed), kept);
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
