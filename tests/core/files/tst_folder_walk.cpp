#include "core/files/FolderWalk.h"
#include "support/LoopTurns.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumivo;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(lumivo::FolderWalk::Result)

class TestFolderWalk : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString path(const QString& relative) const { return dir_->filePath(relative); }
    void write(const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    void write_many(const QString& folder, int count) {
        for (int i = 0; i < count; ++i)
            write(folder + u"/IMG_%1.jpg"_s.arg(i), "j");
    }
    static FolderWalk::Setup setup_of(const QStringList& paths, qsizetype batch) {
        FolderWalk::Setup setup;
        setup.paths = paths;
        setup.batch = batch;
        return setup;
    }

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The same small tree for every test: a folder of four files, one hidden, two deeper, beside an
        // empty folder and (where links are symbolic) a link back up; a file of its own; and a folder of
        // folders only.
        write(u"Album/a.jpg"_s, "aaa");
        write(u"Album/.hidden"_s, "h");
        write(u"Album/sub/b.mp3"_s, "bbbbb");
        write(u"Album/sub/deeper/c.txt"_s, "cc");
        QVERIFY(QDir().mkpath(path(u"Album/sub/empty"_s)));
#ifndef Q_OS_WIN
        // On Windows QFile::link makes a .lnk shortcut, an ordinary file that is sent as one.
        QVERIFY(QFile::link(path(u"Album"_s), path(u"Album/sub/up"_s)));
#endif
        write(u"notes.txt"_s, "note");
        QVERIFY(QDir().mkpath(path(u"empty/inner"_s)));
    }
    void cleanup() {
        dir_.reset();
    }

    void a_folder_walked_over_several_turns_arrives_whole_data() {
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("turns_at_least"); // the loop's turns between start() and the end
        QTest::newRow("one entry a turn") << 1 << 6;
        QTest::newRow("three entries a turn") << 3 << 2;
        QTest::newRow("everything in one turn") << 1000 << 0;
    }
    void a_folder_walked_over_several_turns_arrives_whole() {
        QFETCH(int, batch);
        QFETCH(int, turns_at_least);
        FolderWalk::Setup setup = setup_of({path(u"Album"_s), path(u"notes.txt"_s)}, batch);
        setup.file_limit = 5; // as many as there are: the limit is "more than"
        FolderWalk walk(setup);
        QSignalSpy spy(&walk, &FolderWalk::done);
        test::LoopTurns turns;
        int turns_to_end = -1;
        connect(&walk, &FolderWalk::done, this, [&] { turns_to_end = turns.count(); });
        walk.start();
        QCOMPARE(spy.size(), 0); // never from within start()
        QVERIFY(spy.wait(5000));
        const auto result = spy.at(0).at(0).value<FolderWalk::Result>();
        QVERIFY2(!result.refusal, qPrintable(result.refusal.value_or(QString())));
        QStringList found;
        for (const WalkedFile& file : result.files) {
            found << u"%1 %2 %3"_s.arg(file.top).arg(file.relative).arg(file.size);
            const QString top = file.top == 0 ? path(u"Album"_s) : path(u"notes.txt"_s);
            QCOMPARE(file.local, file.relative.isEmpty() ? top : top + u'/' + file.relative);
        }
        found.sort();
        QCOMPARE(found, (QStringList{u"0 .hidden 1"_s, u"0 a.jpg 3"_s, u"0 sub/b.mp3 5"_s,
                                     u"0 sub/deeper/c.txt 2"_s, u"1  4"_s}));
        QCOMPARE(result.total, 15);
        QVERIFY2(turns_to_end >= turns_at_least, qPrintable(QString::number(turns_to_end)));
        QVERIFY(!spy.wait(50));
    }

    void refusals_say_why_data() {
        QTest::addColumn<QStringList>("dropped"); // below the test's folder
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("refusal"); // "{dir}" is the test's folder
        QTest::newRow("nothing") << QStringList() << 100 << u"There is no file to send."_s;
        QTest::newRow("a file that is gone")
            << QStringList{u"gone.txt"_s} << 100 << u"{dir}/gone.txt is no longer there."_s;
        QTest::newRow("a gone file after a good folder")
            << QStringList{u"Album"_s, u"gone.txt"_s} << 100 << u"{dir}/gone.txt is no longer there."_s;
        QTest::newRow("a folder of empty folders")
            << QStringList{u"empty"_s} << 100 << u"There is no file to send: the folder is empty."_s;
        QTest::newRow("a folder over the limit")
            << QStringList{u"Album"_s} << 3 << u"Album holds more than 3 files: send fewer at a time."_s;
        QTest::newRow("a file beside it counts towards the limit")
            << QStringList{u"notes.txt"_s, u"Album"_s} << 4
            << u"Album holds more than 4 files: send fewer at a time."_s;
    }
    void refusals_say_why() {
        QFETCH(QStringList, dropped);
        QFETCH(int, limit);
        QFETCH(QString, refusal);
        QStringList paths;
        for (const QString& item : dropped)
            paths << path(item);
        FolderWalk::Setup setup = setup_of(paths, 1);
        setup.file_limit = limit;
        FolderWalk walk(setup);
        QSignalSpy spy(&walk, &FolderWalk::done);
        walk.start();
        QCOMPARE(spy.size(), 0);
        QVERIFY(spy.wait(5000));
        const auto result = spy.at(0).at(0).value<FolderWalk::Result>();
        QCOMPARE(result.refusal.value_or(u"(none)"_s), QString(refusal).replace(u"{dir}"_s, dir_->path()));
        QVERIFY(result.files.isEmpty());
        QCOMPARE(result.total, 0);
    }

    // A drop of a whole disk ends at the limit, not after the disk has been read.
    void the_limit_ends_the_walk_where_it_is_reached() {
        write_many(u"Camera"_s, 300);
        FolderWalk::Setup setup = setup_of({path(u"Camera"_s)}, 1);
        setup.file_limit = 10;
        FolderWalk walk(setup);
        QSignalSpy spy(&walk, &FolderWalk::done);
        test::LoopTurns turns;
        walk.start();
        QVERIFY(spy.wait(5000));
        QVERIFY2(turns.count() < 100, qPrintable(QString::number(turns.count())));
        QCOMPARE(spy.at(0).at(0).value<FolderWalk::Result>().refusal,
                 u"Camera holds more than 10 files: send fewer at a time."_s);
    }

    void an_abort_or_destruction_mid_walk_says_nothing_more_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("aborted") << false;
        QTest::newRow("destroyed") << true;
    }
    void an_abort_or_destruction_mid_walk_says_nothing_more() {
        QFETCH(bool, destroy);
        write_many(u"Camera"_s, 100);
        auto walk = std::make_unique<FolderWalk>(setup_of({path(u"Camera"_s)}, 1));
        int told = 0;
        connect(walk.get(), &FolderWalk::done, this, [&] { ++told; });
        test::LoopTurns turns;
        turns.at(10, [&] {
            if (destroy) {
                walk.reset();
            } else {
                walk->abort();
                walk->start(); // over for good
            }
        });
        walk->start();
        // Three times the turns the whole walk would take.
        QTRY_VERIFY_WITH_TIMEOUT(turns.count() >= 300, 10000);
        QCOMPARE(told, 0);
        QCOMPARE(!walk, destroy);
    }
};

QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folder_walk.moc"
