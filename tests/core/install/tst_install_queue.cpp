#include "core/install/InstallQueue.h"

#include "FakeAdbServer.h"
#include "InstallFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace lumivo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Problem = InstallResult::Problem;

class TestInstallQueue : public QObject, test::InstallFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(set_up("A device\nB device\n")); }
    void cleanup() { tear_down(); }

    void installs_on_one_device_run_one_after_the_other() {
        InstallQueue queue(server().port(), quick());
        test::Journal journal(queue);
        const QString first = apk(u"first.apk"_s, 1024 * 1024, 1);
        const QString second = apk(u"second.apk"_s, 1000, 2);
        const quint64 one = queue.enqueue(u"A"_s, {first});
        const quint64 two = queue.enqueue(u"A"_s, {second});
        QVERIFY(one != 0 && two != 0 && one != two);
        QCOMPARE(queue.running(u"A"_s), one);
        QCOMPARE(queue.waiting(u"A"_s), 1);
        QVERIFY(journal.ended(two));
        QCOMPARE(journal.lines,
                 (QStringList{u"0 waiting on A"_s, u"started %1 on A (1 files)"_s.arg(one),
                              u"1 waiting on A"_s, u"finished %1 on A"_s.arg(one), u"0 waiting on A"_s,
                              u"started %1 on A (1 files)"_s.arg(two), u"finished %1 on A"_s.arg(two)}));
        // The second file reached the device after the first, whole.
        QCOMPARE(server().uploads().size(), 2);
        QCOMPARE(server().uploads().at(0).sha256, test::sha256_of(first));
        QCOMPARE(server().uploads().at(1).sha256, test::sha256_of(second));
        QVERIFY(!queue.is_busy(u"A"_s));
        QCOMPARE(queue.waiting(u"A"_s), 0);
    }

    void devices_install_side_by_side() {
        // A's package manager never answers; B's install goes through meanwhile.
        server().put(u"install-answer_A.hang"_s, "");
        InstallQueue queue(server().port(), quick());
        test::Journal journal(queue);
        QList<std::pair<quint64, qint64>> progress;
        connect(&queue, &InstallQueue::progress, this, [&](quint64 id, const QString&, qint64 sent, qint64) {
            progress.append({id, sent});
        });
        const quint64 on_a = queue.enqueue(u"A"_s, {apk(u"a.apk"_s, 100000, 1)});
        const quint64 on_b = queue.enqueue(u"B"_s, {apk(u"b.apk"_s, 100000, 2)});
        QCOMPARE(queue.waiting(u"B"_s), 0);
        QVERIFY(queue.is_busy(u"A"_s) && queue.is_busy(u"B"_s));
        QVERIFY(journal.ended(on_b));
        QVERIFY(journal.results.value(on_b).success);
        QVERIFY(queue.is_busy(u"A"_s));
        QVERIFY(!journal.results.contains(on_a));
        QVERIFY(std::any_of(progress.begin(), progress.end(), [&](auto p) { return p.first == on_a; }));
        queue.cancel(on_a);
        QVERIFY(journal.ended(on_a));
        QCOMPARE(journal.results.value(on_a).problem, Problem::cancelled);
    }

    void a_waiting_install_can_be_cancelled() {
        InstallQueue queue(server().port(), quick());
        test::Journal journal(queue);
        const quint64 one = queue.enqueue(u"A"_s, {apk(u"one.apk"_s, 100000, 1)});
        const quint64 two = queue.enqueue(u"A"_s, {apk(u"two.apk"_s, 100000, 2)});
        const quint64 three = queue.enqueue(u"A"_s, {apk(u"three.apk"_s, 100000, 3)});
        QCOMPARE(queue.waiting(u"A"_s), 2);
        queue.cancel(two);
        QCOMPARE(journal.results.value(two).problem, Problem::cancelled); // at once: it never started
        QCOMPARE(queue.waiting(u"A"_s), 1);
        QVERIFY(journal.ended(three));
        QVERIFY(journal.results.value(one).success);
        QVERIFY(journal.results.value(three).success);
        QVERIFY(!journal.lines.contains(u"started %1 on A (1 files)"_s.arg(two)));
        QCOMPARE(server().uploads().size(), 2);
    }

    void a_device_that_is_gone_fails_each_of_its_installs() {
        InstallQueue queue(server().port(), quick());
        test::Journal journal(queue);
        const quint64 one = queue.enqueue(u"GONE"_s, {apk(u"one.apk"_s, 1000, 1)});
        const quint64 two = queue.enqueue(u"GONE"_s, {apk(u"two.apk"_s, 1000, 2)});
        QVERIFY(journal.ended(two));
        QCOMPARE(journal.results.value(one).problem, Problem::device_missing);
        QCOMPARE(journal.results.value(two).problem, Problem::device_missing);
    }
    // Shutdown: every install ends as a cancelled one does, cleaned up on its device, and the queue says
    // so once they all have; with nothing under way, at once (but from the loop).
    void stop_cancels_everything_then_says_it_has_stopped_data() {
        QTest::addColumn<bool>("busy");
        QTest::newRow("nothing under way") << false;
        QTest::newRow("installs running and waiting") << true;
    }
    void stop_cancels_everything_then_says_it_has_stopped() {
        QFETCH(bool, busy);
        // The verdicts never come: A's session stays open until abandoned, B's install waits on.
        server().put(u"install-answer_A.hang"_s, "");
        server().put(u"install-answer_B.hang"_s, "");
        InstallQueue queue(server().port(), quick());
        test::Journal journal(queue);
        QSignalSpy stopped(&queue, &InstallQueue::stopped);
        QList<quint64> ids;
        if (busy) {
            ids << queue.enqueue(u"A"_s, {apk(u"base.apk"_s, 100000, 1), apk(u"split.apk"_s, 1000, 2)});
            ids << queue.enqueue(u"A"_s, {apk(u"two.apk"_s, 1000, 3)});
            ids << queue.enqueue(u"B"_s, {apk(u"b.apk"_s, 1000, 4)});
            QTRY_VERIFY_WITH_TIMEOUT(server().count_requests("exec:cmd package install-commit") == 1, 20000);
        }
        queue.stop(10s);
        QCOMPARE(queue.is_stopped(), !busy);
        QCOMPARE(stopped.size(), 0); // never from within stop()
        QVERIFY(stopped.wait(15000));
        QVERIFY(queue.is_stopped());
        for (quint64 id : std::as_const(ids)) {
            QVERIFY2(journal.results.contains(id), qPrintable(journal.lines.join(u'\n')));
            QCOMPARE(journal.results.value(id).problem, Problem::cancelled);
        }
        QCOMPARE(server().open_sessions("A"), QList<QByteArray>());
        QVERIFY(!journal.lines.contains(u"started %1 on A (1 files)"_s.arg(ids.value(1))));
        // Nothing starts any more.
        const quint64 late = queue.enqueue(u"B"_s, {apk(u"late.apk"_s, 1000, 5)});
        QVERIFY(journal.ended(late));
        QCOMPARE(journal.results.value(late).problem, Problem::cancelled);
        QCOMPARE(stopped.size(), 1);
    }

    // A device that never answers the cleanup holds shutdown up only for the bound.
    void stop_is_bounded() {
        server().put(u"install-answer_A.hang"_s, "");
        InstallQueue queue(server().port(), quick());
        test::Journal journal(queue);
        const quint64 id = queue.enqueue(u"A"_s, {apk(u"base.apk"_s, 1000, 1), apk(u"split.apk"_s, 1000, 2)});
        QTRY_VERIFY_WITH_TIMEOUT(server().count_requests("exec:cmd package install-commit") == 1, 20000);
        server().put(u"hang-A"_s, ""); // from now on every service of A hangs, the abandon too
        QSignalSpy stopped(&queue, &InstallQueue::stopped);
        queue.stop(200ms);
        QVERIFY(stopped.wait(10000));
        QVERIFY(queue.is_stopped());
        QVERIFY(!journal.results.contains(id)); // its cleanup is still waiting (for Timing::step)
        QTRY_COMPARE(server().count_requests("exec:cmd package install-abandon"), 1);
    }
};

QTEST_GUILESS_MAIN(TestInstallQueue)
#include "tst_install_queue.moc"
