/*
 * Runs FileSend against a fake adb server and real files in a test folder. A test usually scripts
 * the server with put(), creates files, attaches a SendJournal and calls start(), then waits for
 * the finished signal. It checks both the result the send reports and what the server recorded:
 * uploads, media scans, requests and open connections. Scripts go in before start(), because the
 * send works against them from then on. One test drives SyncListing directly, to look at the
 * entries its name filter lets through.
 */
#include "InstallFixture.h"
#include "core/files/FileSend.h"
#include "core/files/SyncListing.h"
#include "support/LoopTurns.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace lumivo;
using namespace lumivo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What a send said, in order: its progress and its one result.
struct SendJournal {
    QList<std::pair<qint64, qint64>> progress;
    QSignalSpy spy;
    // Both connections are made here, so a journal has to be built before start() to hear the
    // whole send.
    explicit SendJournal(FileSend& send) : spy(&send, &FileSend::finished) {
        QObject::connect(&send, &FileSend::progress, &send, [this](qint64 sent, qint64 total) {
            progress.append({sent, total});
        });
    }
    // Call it once a wait on the spy has succeeded: last() needs at least one recorded signal.
    FileSendResult result() const { return spy.last().at(0).value<FileSendResult>(); }
};

} // namespace

class TestFileSend : public QObject, InstallFixture {
    Q_OBJECT

    // The pushes that arrived whole, as "PATH SHA256".
    QStringList arrived() {
        QStringList lines;
        // An upload that broke off is left out. Dropping the first five characters of the target
        // leaves the device path that the tests compare.
        for (const FakeAdbServer::Upload& upload : server().uploads()) {
            if (upload.complete)
                lines.append(QString::fromUtf8(upload.target.mid(5) + ' ' + upload.sha256));
        }
        lines.sort();
        return lines;
    }
    // The relative name may hold folders: for Album/sub/b.mp3 the folder Album/sub is made first,
    // then the file in it.
    QString file(const QString& relative, qint64 size, quint32 seed = 1) {
        QDir().mkpath(QFileInfo(apk_path(relative)).absolutePath());
        return make_apk(apk_path(relative), size, seed);
    }
    // Both times stay well below the 20 seconds that the tests wait for a whole send; the other
    // timing fields keep their defaults.
    static FileSend::Timing quick() {
        FileSend::Timing timing;
        timing.step = 5s;
        timing.stalled = 5s;
        return timing;
    }

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row, not once per table, so each row
    // gets its own set_up().
    void init() { QVERIFY(set_up(ONE_PHONE)); }
    void cleanup() { tear_down(); }

    void files_arrive_under_names_that_overwrite_nothing_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("dropped");  // relative to the test's folder; a '/' makes a folder
        QTest::addColumn<QStringList>("expected"); // where each dropped item went
        QTest::newRow("a free name") << QByteArray("/sdcard/Download/other.jpg\n")
                                     << QStringList{u"photo.jpg"_s}
                                     << QStringList{u"/sdcard/Download/photo.jpg"_s};
        // The plain name and number 1 are both taken, so 2 is the first free number. It goes
        // before the extension.
        QTest::newRow("a taken name")
            << QByteArray("/sdcard/Download/photo.jpg\n/sdcard/Download/photo (1).jpg\n")
            << QStringList{u"photo.jpg"_s} << QStringList{u"/sdcard/Download/photo (2).jpg"_s};
        // Names that differ just in case count as the same, yet the sent file keeps its own
        // spelling.
        QTest::newRow("a name taken in another case")
            << QByteArray("/sdcard/Download/PHOTO.JPG\n") << QStringList{u"photo.jpg"_s}
            << QStringList{u"/sdcard/Download/photo (1).jpg"_s};
        QTest::newRow("a plain ZIP is a file like any other")
            << QByteArray() << QStringList{u"maps.zip"_s} << QStringList{u"/sdcard/Download/maps.zip"_s};
        // Nothing but a file inside Album is stored; that is enough to make the folder name taken.
        // A folder gets its number at the end.
        QTest::newRow("a folder whose name is taken by a folder")
            << QByteArray("/sdcard/Download/Album/old.jpg\n") << QStringList{u"Album/"_s}
            << QStringList{u"/sdcard/Download/Album (1)"_s};
        // The storage is empty here: the second file clashes with the name given to the first in
        // the same send.
        QTest::newRow("two dropped files of one name")
            << QByteArray() << QStringList{u"one/a.txt"_s, u"two/a.txt"_s}
            << QStringList{u"/sdcard/Download/a.txt"_s, u"/sdcard/Download/a (1).txt"_s};
    }
    void files_arrive_under_names_that_overwrite_nothing() {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, expected);
        server().put(u"storage_S"_s, stored);
        QStringList paths;
        QStringList wanted;
        for (int i = 0; i < dropped.size(); ++i) {
            const QString& item = dropped.at(i);
            if (item.endsWith(u'/')) {
                // A folder of two files, one deeper: both keep their names and places inside it.
                const QString a = file(item + u"a.jpg"_s, 1000, 7);
                const QString b = file(item + u"sub/b.mp3"_s, 70000, 8);
                // The trailing slash marks a folder in the table and is cut from the dropped path.
                // With Album (1) expected, the uploads wanted are Album (1)/a.jpg and Album
                // (1)/sub/b.mp3, so the number touches the top folder alone.
                paths.append(apk_path(item.chopped(1)));
                wanted.append(expected.at(i) + u"/a.jpg "_s + QString::fromLatin1(sha256_of(a)));
                wanted.append(expected.at(i) + u"/sub/b.mp3 "_s + QString::fromLatin1(sha256_of(b)));
            } else {
                // The size grows with the index, so two files named a.txt differ in content and
                // their hashes show which one got which name.
                paths.append(file(item, 100000 + i, quint32(i)));
                wanted.append(expected.at(i) + u' ' + QString::fromLatin1(sha256_of(paths.last())));
            }
        }
        // arrived() sorts too, so the order of uploads does not matter here; remote_paths, in
        // contrast, must follow the order of the drop.
        wanted.sort();
        FileSend send(server().port(), u"S"_s, paths, quick());
        SendJournal journal(send);
        send.start();
        QVERIFY(journal.spy.wait(20000));
        const FileSendResult result = journal.result();
        QVERIFY2(result.success, qPrintable(result.message));
        QCOMPARE(result.remote_paths, expected);
        QCOMPARE(arrived(), wanted);
        // The scanner hears of each dropped item once, as a file URI.
        QList<QByteArray> scans;
        // A folder gives one URI however many files it holds. Encoding matters for numbered names:
        // the space in "photo (2).jpg" becomes %20.
        for (const QString& path : expected)
            scans.append(QUrl::fromLocalFile(path).toEncoded());
        QCOMPARE(server().media_scans("S"), scans);
        QVERIFY(result.scanned);
        QCOMPARE(journal.spy.size(), 1);
    }

    void progress_grows_to_the_whole() {
        const QStringList paths{file(u"a.bin"_s, 300000, 1), file(u"b.bin"_s, 200000, 2)};
        FileSend send(server().port(), u"S"_s, paths, quick());
        SendJournal journal(send);
        send.start();
        QVERIFY(journal.spy.wait(20000));
        QVERIFY(journal.result().success);
        QVERIFY(!journal.progress.isEmpty());
        // Starting from 0 with a strict comparison means that a report of 0 bytes, or the same
        // count twice, fails the test.
        qint64 last = 0;
        for (const auto& [sent, total] : journal.progress) {
            QCOMPARE(total, 500000);
            QCOMPARE_GT(sent, last);
            last = sent;
        }
        QCOMPARE(last, 500000);
    }

    void failures_say_why_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("problem");
        QTest::addColumn<QString>("message");
        QTest::newRow("the device cannot store it")
            << u"sync-fail_S"_s << QByteArray("No space left on device")
            << int(FileSendResult::Problem::device_refused) << u"No space left on device"_s;
        // An empty device list is what makes S missing.
        QTest::newRow("the device went")
            << u"devices_-l"_s << QByteArray() << int(FileSendResult::Problem::device_missing)
            << u"device 'S' not found"_s;
    }
    void failures_say_why() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, problem);
        QFETCH(QString, message);
        server().put(name, content);
        FileSend send(server().port(), u"S"_s, {file(u"a.bin"_s, 1000)}, quick());
        SendJournal journal(send);
        send.start();
        QVERIFY(journal.spy.wait(20000));
        const FileSendResult result = journal.result();
        QVERIFY(!result.success);
        QCOMPARE(int(result.problem), problem);
        // The message must match word for word, while the explanation just has to be there.
        QCOMPARE(result.message, message);
        QVERIFY(!result.explanation.isEmpty());
        QVERIFY(server().media_scans("S").isEmpty());
    }

    // Drag sources send paths that end in "/." or "/..": the folder they name is sent under its own
    // name, inside Download, and over nothing.
    void a_dropped_path_ending_in_dots_stays_in_download_data() {
        QTest::addColumn<QString>("dropped"); // below the test's folder, which holds box/topfile.txt
        QTest::newRow("the folder itself") << u"box/."_s;
        // Going into inner and back up names box again, so both rows expect the same outcome.
        QTest::newRow("the folder above") << u"box/inner/.."_s;
    }
    void a_dropped_path_ending_in_dots_stays_in_download() {
        QFETCH(QString, dropped);
        const QString top = file(u"box/topfile.txt"_s, 1000, 3);
        // The inner folder has to exist for the path through it to name a real place. It stays
        // empty and adds no upload.
        QVERIFY(QDir().mkpath(apk_path(u"box/inner"_s)));
        // Each stored name catches a different mistake. Sending the contents of box straight into
        // Download would hit topfile.txt, and box/old.txt makes the name box taken, which leads to
        // box (1).
        server().put(u"storage_S"_s, "/sdcard/Download/topfile.txt\n/sdcard/Download/box/old.txt\n");
        FileSend send(server().port(), u"S"_s, {apk_path(dropped)}, quick());
        SendJournal journal(send);
        send.start();
        QVERIFY(journal.spy.wait(20000));
        QVERIFY2(journal.result().success, qPrintable(journal.result().message));
        QCOMPARE(send.paths(), QStringList{apk_path(u"box"_s)});
        QCOMPARE(journal.result().remote_paths, QStringList{u"/sdcard/Download/box (1)"_s});
        QCOMPARE(arrived(), QStringList{u"/sdcard/Download/box (1)/topfile.txt "_s +
                                        QString::fromLatin1(sha256_of(top))});
        // arrived() lists complete uploads alone; this count would also reveal one that was
        // started elsewhere and broke off.
        QCOMPARE(server().uploads().size(), 1);
    }

    void a_server_that_stops_during_a_send_is_named() {
        server().put(u"sync-answer_S.hang"_s, {});
        FileSend send(server().port(), u"S"_s, {file(u"a.bin"_s, 1000)}, quick());
        SendJournal journal(send);
        send.start();
        // The stop has to come after the whole file has reached the server and before the send has
        // finished, so the test waits for the complete upload first.
        QTRY_VERIFY_WITH_TIMEOUT(!server().uploads().isEmpty() && server().uploads().first().complete, 10000);
        server().stop();
        QVERIFY(journal.spy.wait(10000));
        const FileSendResult result = journal.result();
        QCOMPARE(int(result.problem), int(FileSendResult::Problem::no_server));
        QVERIFY2(result.explanation.contains(u"The adb server stopped while a.bin was sent"_s),
                 qPrintable(result.explanation));
        // A lost connection could also be taken for a pulled cable, and the text must not blame
        // the device when the server went away.
        QVERIFY(!result.explanation.contains(u"unplugged"_s));
    }

    // Of a Download folder of thousands of names, only those that can clash with the names sent are
    // kept, lower-cased.
    void a_listing_keeps_only_the_names_that_may_clash() {
        // Photo.JPG must pass the filter for photo.jpg and come back in lower case; the numbered
        // name must pass too, because it decides which number is free. The 5000 others must not
        // appear.
        QByteArray stored = "/sdcard/Download/Photo.JPG\n/sdcard/Download/photo (1).jpg\n";
        for (int i = 0; i < 5000; ++i)
            stored += "/sdcard/Download/other-" + QByteArray::number(i) + ".txt\n";
        server().put(u"storage_S"_s, stored);
        SyncListing listing(server().port(), "S", "/sdcard/Download", 10s, nullptr);
        // The lambda owns its ClashFilter, so the filter lives as long as the listing keeps the
        // function. The names it receives are already lower-cased.
        listing.set_filter([filter = ClashFilter({u"photo.jpg"_s})](const QString& lowered) {
            return filter.may_clash(lowered);
        });
        // Stays empty until the signal comes, which tells a listing that has not answered from one
        // that answered with no entries.
        std::optional<SyncListing::Result> done;
        connect(&listing, &SyncListing::done, this, [&](const SyncListing::Result& r) { done = r; });
        listing.start();
        QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 20000);
        const SyncListing::Result result = *done;
        QVERIFY2(result.ok, qPrintable(result.message));
        QStringList names;
        for (const SyncEntry& entry : result.entries)
            names.append(entry.name);
        names.sort();
        // The extra parentheses are needed: the preprocessor would split the braced list at its
        // comma and see three arguments.
        QCOMPARE(names, (QStringList{u"photo (1).jpg"_s, u"photo.jpg"_s}));
    }

    void what_cannot_be_read_here_is_refused_before_anything_is_asked_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("files");           // made in the folder `item`; -1 makes nothing at all
        QTest::addColumn<QString>("explanation"); // "{dir}" is the test's folder
        QTest::newRow("a file that is gone")
            << u"gone.txt"_s << -1 << u"{dir}/gone.txt is no longer there."_s;
        // With 0 the folder is made but the loop below adds no file, unlike -1, where the path
        // itself does not exist.
        QTest::newRow("an empty folder")
            << u"empty"_s << 0 << u"There is no file to send: the folder is empty."_s;
        // One more than FILE_LIMIT is the smallest number that the refusal covers.
        QTest::newRow("a folder over the limit")
            << u"Camera"_s << int(FileSend::FILE_LIMIT + 1)
            << u"Camera holds more than %1 files: send fewer at a time."_s.arg(FileSend::FILE_LIMIT);
    }
    void what_cannot_be_read_here_is_refused_before_anything_is_asked() {
        QFETCH(QString, item);
        QFETCH(int, files);
        QFETCH(QString, explanation);
        if (files >= 0)
            QVERIFY(QDir().mkpath(apk_path(item)));
        for (int i = 0; i < files; ++i) {
            QFile file(apk_path(item + u"/%1.jpg"_s.arg(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FileSend send(server().port(), u"S"_s, {apk_path(item)}, quick());
        SendJournal journal(send);
        send.start();
        QCOMPARE(journal.spy.size(), 0); // never from within start()
        QVERIFY(journal.spy.wait(10000));
        QCOMPARE(int(journal.result().problem), int(FileSendResult::Problem::rejected_file));
        QCOMPARE(journal.result().explanation, QString(explanation).replace(u"{dir}"_s, apk_path({})));
        // The refusal comes from looking at the local files, so the server must not have received
        // a single request.
        QVERIFY(server().requests().isEmpty());
    }

    void a_cancel_ends_it_once_data() {
        QTest::addColumn<bool>("walking");
        QTest::newRow("while a file is sent") << false;
        QTest::newRow("while the folder is walked") << true;
    }
    void a_cancel_ends_it_once() {
        QFETCH(bool, walking);
        server().put(u"hang-S"_s, {});
        FileSend::Timing timing = quick();
        // With a batch of one, walking 300 files is spread over many turns of the event loop, so a
        // cancel at turn 10 falls in the middle of it.
        timing.walk_batch = 1;
        if (walking) {
            for (int i = 0; i < 300; ++i)
                file(u"Camera/%1.jpg"_s.arg(i), 1);
        }
        const QString dropped = walking ? apk_path(u"Camera"_s) : file(u"a.bin"_s, 1000);
        FileSend send(server().port(), u"S"_s, {dropped}, timing);
        SendJournal journal(send);
        test::LoopTurns turns;
        bool asked_before = false;
        // Notes whether the server had been asked before cancelling, since that tells the two
        // cases apart later. The second cancel must not bring a second result.
        const auto cancel = [&] {
            asked_before = !server().requests().isEmpty();
            send.cancel();
            send.cancel();
        };
        // Registered before start(), so that the tenth turn cannot pass unnoticed.
        if (walking)
            turns.at(10, cancel);
        send.start();
        if (!walking) {
            // Once the sync: request has reached the server, the send is past its walk and is
            // talking to the device.
            QTRY_VERIFY_WITH_TIMEOUT(server().device_requests("S").contains("sync:"), 5000);
            cancel();
        }
        QVERIFY(journal.spy.wait(5000));
        // In the walking case this proves the cancel came in time: a request already made would
        // mean that the walk was over.
        QCOMPARE(asked_before, !walking); // a cancel while the folder is still walked
        QCOMPARE(int(journal.result().problem), int(FileSendResult::Problem::cancelled));
        // A cancelled send must also let go of its connections, not just report its end.
        QTRY_COMPARE_WITH_TIMEOUT(server().open_connections(), 0, 5000);
        QVERIFY(!journal.spy.wait(100));
        // Three times the turns the rest of a walk would take: it asks nothing and says nothing more.
        const int now = turns.count();
        // At turn 10 about 290 of the 300 files are left, so 1000 further turns give a walk that
        // was not stopped ample time to show itself by a request or a second result.
        QTRY_VERIFY_WITH_TIMEOUT(turns.count() >= now + 1000, 10000);
        QCOMPARE(journal.spy.size(), 1);
        if (walking)
            QVERIFY(server().requests().isEmpty());
    }
};

// The guiless main creates a QCoreApplication, which supplies the event loop these waits need
// without a display.
QTEST_GUILESS_MAIN(TestFileSend)
#include "tst_file_send.moc"
