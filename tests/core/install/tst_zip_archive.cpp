/*
 * Builds small archives in memory, some of them damaged byte by byte, and checks what ZipArchive
 * makes of them. The first tests cover archives refused on opening, because of names, sizes or a
 * directory that contradicts itself; the next ones read entries in chunks and meet damaged data;
 * the last open an APK inside a bundle and inspect it. A refusal returns null and puts its reason
 * into a string, of which the tests look for a fragment. Data functions ending in _data supply the
 * rows for the test of the same name.
 */
#include "core/install/ApkInspection.h"
#include "core/install/ZipArchive.h"
#include "support/ApkBuilder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using lumivo::ZipArchive;
using lumivo::test::ZipItem;

class TestZipArchive : public QObject {
    Q_OBJECT

    lumivo::test::ArchiveFolder archives_;

    // The seed fixes the bytes, so runs can be repeated. Random data hardly shrinks when deflated,
    // so these archives keep their bulk and do not resemble the bomb of zeros below.
    static QByteArray random_bytes(qsizetype size, quint32 seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator random(seed);
        for (qsizetype i = 0; i + 4 <= size; i += 4) {
            const quint32 word = random.generate();
            memcpy(bytes.data() + i, &word, 4);
        }
        return bytes;
    }

    QByteArray many_entries(qint64 entries, bool zip64) const {
        // Writing an empty file first gives the helper a path in the test's folder to fill. An
        // empty result on failure makes the row fail, as none of them expects an empty archive.
        const QString path = archives_.write(u"many.zip"_s, {});
        if (!lumivo::test::write_many_entries_zip(path, entries, zip64))
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void refuses_what_no_app_archive_holds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("entry_limit");
        QTest::addColumn<QString>("reason");
        // The default bound, for the rows that are refused for something other than size.
        const qint64 any = lumivo::ZipLimits{}.entry_size;
        const QByteArray small = "not much";
        QTest::newRow("not a ZIP") << QByteArray("just some text, long enough to look like a file") << any
                                   << u"not a ZIP archive"_s;
        // A ZIP ends with its end record, at least 22 bytes long; without the last 10 it is
        // incomplete and the directory cannot be found.
        QTest::newRow("a truncated ZIP")
            << lumivo::test::zip_bytes({{u"a.txt"_s, small}}).chopped(10) << any << u"not a ZIP archive"_s;
        // Steps to the parent, an absolute path, a drive letter, backslashes as separators and a
        // bare parent: each could lead out of a folder on some system.
        for (const QString& name : {u"lib/../../evil.so"_s, u"/etc/hosts"_s, u"C:\\Windows\\evil.dll"_s,
                                    u"..\\evil.dll"_s, u".."_s})
            QTest::addRow("named %s", qPrintable(name))
                << lumivo::test::zip_bytes({{name, small}}) << any << u"points outside the archive"_s;
        // libzip writes no two entries of one name: the second name is changed afterwards.
        QByteArray twins = lumivo::test::zip_bytes({{u"res/twin-A"_s, small}, {u"res/twin-B"_s, "other"}});
        // Both names have the same length, so no offset in the archive moves. The replacement hits
        // the name in the entry's own header as well as in the directory.
        twins.replace("res/twin-B", "res/twin-A");
        QTest::newRow("two entries of one name") << twins << any << u"two entries named \"res/twin-A\""_s;
        // 4 << 20 is 4,194,304 zeros, which deflate to a few kilobytes, a ratio near 1000 to 1.
        QTest::newRow("a ZIP bomb") << lumivo::test::zip_bytes({{u"zeros"_s, QByteArray(4 << 20, '\0')}})
                                    << any << u"ZIP bomb"_s;
        // Stored, so 4096 bytes stand in the file as they are, 96 over the bound of 4000 set for
        // this row.
        QTest::newRow("an entry over the size bound")
            << lumivo::test::zip_bytes({{u"big"_s, random_bytes(4096, 1), true}}) << qint64(4000)
            << u"more than any app holds"_s;
    }
    void refuses_what_no_app_archive_holds() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, entry_limit);
        QFETCH(QString, reason);
        const QString path = archives_.write(u"bad.zip"_s, bytes);
        QVERIFY(!path.isEmpty());
        lumivo::ZipLimits limits;
        limits.entry_size = entry_limit;
        QString why;
        QVERIFY(!ZipArchive::open(path, &why, limits));
        QVERIFY2(why.contains(reason), qPrintable(why));
        // An APK of such an archive is refused with a sentence that names it.
        const lumivo::ApkInspection inspection = lumivo::inspect_apk(path);
        QVERIFY(!inspection.ok());
        QVERIFY2(inspection.refusal.startsWith(u"bad.zip "_s), qPrintable(inspection.refusal));
    }

    // Directories read before libzip builds its table: counts from the end record, overlapping data.
    void reads_the_directory_before_libzip_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Also the expected number of entries in the rows that open, so these rows set the limit
        // to exactly what the archive holds.
        QTest::addColumn<qsizetype>("entry_limit");
        QTest::addColumn<QString>("reason"); // empty: it opens
        const QByteArray body = random_bytes(3000, 3);
        const QByteArray three =
            lumivo::test::zip_bytes({{u"a.bin"_s, body}, {u"b.bin"_s, body}, {u"c.bin"_s, body, true}});
        QTest::newRow("three entries") << three << qsizetype(3) << QString();
        QTest::newRow("one entry more than the limit") << three << qsizetype(2) << u"more entries (3)"_s;
        QTest::newRow("records that share one body")
            << lumivo::test::sharing_first_body(three) << qsizetype(3)
            << u"its entries \"a.bin\" and \"b.bin\" share their data"_s;
        QTest::newRow("6,000 entries") << many_entries(6000, false) << qsizetype(6000) << QString();
        // With zip64 the counts stand in a separate, wider record, so the same 6,000 entries have
        // to be found by another route.
        QTest::newRow("6,000 entries in zip64 form")
            << many_entries(6000, true) << qsizetype(6000) << QString();
        QTest::newRow("6,000 entries over a limit of 5,000")
            << many_entries(6000, false) << qsizetype(5000) << u"more entries (6000)"_s;
        QTest::newRow("6,000 entries in zip64 form over a limit of 5,000")
            << many_entries(6000, true) << qsizetype(5000) << u"more entries (6000)"_s;
        // The classic end record counts in 16 bits, at most 65,535; 70,000 cut to that would read
        // 4,464 and might pass for harmless. The expected text asks for the full number.
        QTest::newRow("70,000 entries over the limit of any APK")
            << many_entries(70000, false) << lumivo::ZipLimits{}.entries << u"more entries (70000)"_s;
        // The first record's compressed size made larger: its data would run into the second entry.
        QByteArray longer = three;
        // These four bytes open a directory record; the first one found belongs to a.bin.
        const qsizetype first = longer.indexOf("PK\x01\x02");
        // The compressed size stands at offset 20, low byte first, so 16 more in its second byte
        // adds 16 * 256 = 4096. The entry of about 3000 bytes then claims about 7100 and reaches
        // past the start of b.bin.
        longer[first + 21] = char(longer[first + 21] + 16);
        QTest::newRow("an entry longer than its place")
            << longer << qsizetype(3) << u"its entries \"a.bin\" and \"b.bin\" share their data"_s;
        QByteArray astray = three;
        // Offset 42 holds the position of the entry's own header. Changing its lowest byte moves
        // the position by less than 256 bytes, to a place where no header begins.
        astray[astray.lastIndexOf("PK\x01\x02") + 42] = 7;
        QTest::newRow("a record pointing at no header")
            << astray << qsizetype(3) << u"the entry \"c.bin\" has no header"_s;
    }
    void reads_the_directory_before_libzip() {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, entry_limit);
        QFETCH(QString, reason);
        lumivo::ZipLimits limits;
        limits.entries = entry_limit;
        QString why;
        const std::unique_ptr<ZipArchive> opened =
            ZipArchive::open(archives_.write(u"dir.zip"_s, bytes), &why, limits);
        if (reason.isEmpty()) {
            QVERIFY2(opened, qPrintable(why));
            QCOMPARE(opened->entries().size(), entry_limit);
            return;
        }
        QVERIFY(!opened);
        QVERIFY2(why.contains(reason), qPrintable(why));
        // The same refusal for the archive held in memory.
        QVERIFY(!ZipArchive::open_bytes(bytes, &why, limits));
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    void streams_an_entry_in_the_readers_chunks_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("deflated") << false;
        QTest::newRow("stored") << true;
    }
    void streams_an_entry_in_the_readers_chunks() {
        QFETCH(bool, stored);
        // 3 MiB and 17 bytes make 48 full chunks of 64 KiB and a rest of 17, so the last read has
        // to come back short.
        const QByteArray payload = random_bytes(3 * 1024 * 1024 + 17, 7);
        const QString path =
            archives_.write(u"big.zip"_s, lumivo::test::zip_bytes({{u"payload.bin"_s, payload, stored}}));
        QString why;
        const std::unique_ptr<ZipArchive> archive = ZipArchive::open(path, &why);
        QVERIFY2(archive, qPrintable(why));
        const std::optional<ZipArchive::Entry> entry = archive->find(u"payload.bin"_s);
        QVERIFY(entry);
        QCOMPARE(entry->size, payload.size());
        QCOMPARE(entry->stored, stored);
        const std::unique_ptr<QIODevice> stream = archive->stream(*entry);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        char chunk[64 * 1024];
        qint64 total = 0;
        // read() gives 0 at the end and -1 on an error, and both stop the loop. The total and the
        // hash below tell a full read from a broken one.
        for (qint64 n; (n = stream->read(chunk, sizeof chunk)) > 0; total += n)
            hash.addData(QByteArrayView(chunk, n));
        QCOMPARE(total, payload.size());
        QVERIFY(stream->atEnd());
        QCOMPARE(hash.result(), QCryptographicHash::hash(payload, QCryptographicHash::Sha256));
    }

    // A stored entry damaged on disk reads, but libzip's CRC check fails its last read.
    void a_damaged_entry_fails_its_read() {
        QByteArray payload = random_bytes(200 * 1024, 3);
        QByteArray bytes = lumivo::test::zip_bytes({{u"data.bin"_s, payload, true}});
        // The payload can be found in the file because it is stored; deflated, these 64 bytes
        // would not stand there as they are. The sample from the middle leads past the headers.
        const qsizetype at = bytes.indexOf(payload.mid(100000, 64));
        QVERIFY(at > 0);
        // XOR with a value other than zero always changes the byte, and CRC-32 detects any change
        // confined to one byte.
        bytes[at] = char(bytes[at] ^ 0x55);
        const QString path = archives_.write(u"damaged.zip"_s, bytes);
        QString why;
        const std::unique_ptr<ZipArchive> archive = ZipArchive::open(path, &why);
        // Opening succeeds, as it does not read the contents; the damage shows when the entry is
        // read.
        QVERIFY2(archive, qPrintable(why));
        // The bound of 1 MiB is well above the 200 KiB of the entry, so size cannot be the cause
        // of the failure.
        QVERIFY(!archive->read(*archive->find(u"data.bin"_s), 1 << 20, &why));
        QVERIFY2(why.contains(u"data.bin cannot be read"_s), qPrintable(why));
    }

    // An APK kept stored inside a bundle opens in place; a compressed one through memory, up to a bound.
    void opens_a_stored_apk_inside_an_archive_in_place() {
        lumivo::test::TestManifest manifest;
        manifest.package = u"com.example.inner"_s;
        manifest.split = u"config.fr"_s;
        const QByteArray apk = lumivo::test::apk_bytes(manifest, 64 * 1024);
        const QString path = archives_.write(u"bundle.apks"_s,
                                             lumivo::test::zip_bytes({{u"splits/stored.apk"_s, apk, true},
                                                                      {u"splits/packed.apk"_s, apk, false}}));
        QString why;
        const std::unique_ptr<ZipArchive> bundle = ZipArchive::open(path, &why);
        QVERIFY2(bundle, qPrintable(why));
        const std::unique_ptr<ZipArchive> inner =
            bundle->open_inner(*bundle->find(u"splits/stored.apk"_s), &why);
        QVERIFY2(inner, qPrintable(why));
        // The inner archive is handed over already open, so the caller says where it came from:
        // the bundle's file and the entry in it.
        lumivo::ApkFacts where;
        where.file = path;
        where.entry = u"splits/stored.apk"_s;
        const lumivo::ApkInspection inspection = lumivo::inspect_apk(*inner, where);
        QVERIFY2(inspection.ok(), qPrintable(inspection.refusal));
        QCOMPARE(inspection.facts.manifest.package, u"com.example.inner"_s);
        QCOMPARE(inspection.facts.manifest.split, u"config.fr"_s);
        QVERIFY2(bundle->open_inner(*bundle->find(u"splits/packed.apk"_s), &why), qPrintable(why));
        // A copy of the entry with a false size. The real data is small, so the refusal must go by
        // the claimed size, which is one byte over the limit.
        ZipArchive::Entry huge = *bundle->find(u"splits/packed.apk"_s);
        huge.size = lumivo::INNER_MEMORY_LIMIT + 1; // as a directory could claim
        QVERIFY(!bundle->open_inner(huge, &why));
        QVERIFY2(why.contains(u"too large"_s), qPrintable(why));
    }

    // The file is a sound ZIP and is named like an APK, so the refusal rests on the missing
    // manifest alone. The whole sentence is compared, not a fragment.
    void an_archive_without_a_manifest_is_no_app() {
        const QString path =
            archives_.write(u"plain.apk"_s, lumivo::test::zip_bytes({{u"readme.txt"_s, "hello"}}));
        const lumivo::ApkInspection inspection = lumivo::inspect_apk(path);
        QCOMPARE(inspection.refusal, u"plain.apk is not an app: it has no AndroidManifest.xml."_s);
    }
};

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_zip_archive.moc"
