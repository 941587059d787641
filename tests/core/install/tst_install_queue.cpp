/*
 * Drives an install queue against a fake adb server, so no device is needed. Each test gets fresh
 * folders and its own server, queues generated APKs for a serial and then waits until the install
 * with a given id has finished. A journal is attached before the first enqueue, because signals
 * already come while enqueue runs; the tests then compare its lines or look up results by id.
 * Together they pin the order on one serial, the independence of two serials, and how cancelled
 * installs and installs on an absent device end.
 */
#include "core/install/InstallQueue.h"

#include "FakeAdbServer.h"
#include "InstallFixture.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumivo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Problem = InstallResult::Problem;

namespace {


// Every signal of a queue, in order, one line each.
struct Journal {
    QStringList lines;
    QHash<quint64, InstallResult> results;
    QSignalSpy spy;

    // The spy is needed for its wait(). It connects before the lambdas below, yet results is
    // filled when wait() returns, because the event loop leaves after the whole emission is done.
    // The lambdas keep this, so a journal must stay where it was built.
    explicit Journal(InstallQueue& queue) : spy(&queue, &InstallQueue::finished) {
        QObject::connect(&queue, &InstallQueue::started, &queue,
                         [this](quint64 id, const QString& serial, const QStringList& files) {
                             lines.append(
                                 u"started %1 on %2 (%3 files)"_s.arg(id).arg(serial).arg(files.size()));
                         });
        QObject::connect(&queue, &InstallQueue::finished, &queue,
                         [this](quint64 id, const QString& serial, const InstallResult& result) {
                             results.insert(id, result);
                             // The two-argument arg() fills %2 and %3 in one pass, after the id
                             // has taken %1.
                             lines.append(u"finished %1 on %2%3"_s.arg(id).arg(
                                 serial, result.success ? u""_s : u" (failed)"_s));
                         });
        QObject::connect(&queue, &InstallQueue::queue_length_changed, &queue,
                         [this](const QString& serial, int waiting) {
                             lines.append(u"%1 waiting on %2"_s.arg(waiting).arg(serial));
                         });
    }
    // A real event loop: qWaitFor sleeps between its turns, which would throttle the installs.
    bool ended(quint64 id, int ms = 30000) {
        // One deadline covers all the waits together. The loop looks for the id again after each
        // wait, since the finished signal of another install ends a wait too. An id that finished
        // earlier returns true without waiting.
        const QDeadlineTimer deadline(ms);
        while (!results.contains(id) && !deadline.hasExpired())
            spy.wait(int(deadline.remainingTime()));
        return results.contains(id);
    }
};

} // namespace

class InstallQueueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QTemporaryDir> apks_;
    std::unique_ptr<test::FakeAdbServer> server_;

    test::FakeAdbServer& server() { return *server_; }
    QString apk(const QString& name, qint64 size, quint32 seed = 1) {
        return test::make_apk(apks_->filePath(name), size, seed);
    }
    // Each limit, and even their sum of 20 s, is below the 30 s that ended() allows, so a limit
    // that runs out can still show up as a failed result before the test gives up.
    static ApkInstall::Timing quick() {
        ApkInstall::Timing timing;
        timing.step = 5s;
        timing.stalled = 5s;
        timing.verdict = 10s;
        return timing;
    }

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        apks_ = std::make_unique<QTemporaryDir>();
        // The server is given the path of dir_, so the folder has to exist first; cleanup() goes
        // the other way round and drops the server before its folder.
        server_ = std::make_unique<test::FakeAdbServer>(dir_->path());
        QVERIFY(server_->listen());
        // Only A and B are listed. The serial GONE, used further down, is left out on purpose.
        server().set_listing("A device\nB device\n");
    }
    void cleanup() {
        server_.reset();
        apks_.reset();
        dir_.reset();
    }

    void installs_on_one_device_run_one_after_the_other() {
        InstallQueue queue(server().port(), quick());
        Journal journal(queue);
        // 1 MiB goes before 1000 bytes: if both ran side by side, the small one would probably
        // finish first and the order checked below would break.
        const QString first = apk(u"first.apk"_s, 1024 * 1024, 1);
        const QString second = apk(u"second.apk"_s, 1000, 2);
        const quint64 one = queue.enqueue(u"A"_s, {first});
        const quint64 two = queue.enqueue(u"A"_s, {second});
        QVERIFY(one != 0 && two != 0 && one != two);
        // No event loop has turned yet, so enqueue itself must have made the first install the
        // running one. The waiting count leaves the running install out: two queued give 1.
        QCOMPARE(queue.running(u"A"_s), one);
        QCOMPARE(queue.waiting(u"A"_s), 1);
        QVERIFY(journal.ended(two));
        // The count is reported before the start it belongs to: 0 and started for the first, 1
        // when the second queues up, then finished, 0 and started for the second. Nothing is
        // waiting when the second ends, so no further count follows.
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
        Journal journal(queue);
        QList<std::pair<quint64, qint64>> progress;
        connect(&queue, &InstallQueue::progress, this, [&](quint64 id, const QString&, qint64 sent, qint64) {
            progress.append({id, sent});
        });
        const quint64 on_a = queue.enqueue(u"A"_s, {apk(u"a.apk"_s, 100000, 1)});
        const quint64 on_b = queue.enqueue(u"B"_s, {apk(u"b.apk"_s, 100000, 2)});
        // Waiting counts belong to one serial: A is busy, yet nothing waits on B.
        QCOMPARE(queue.waiting(u"B"_s), 0);
        QVERIFY(queue.is_busy(u"A"_s) && queue.is_busy(u"B"_s));
        QVERIFY(journal.ended(on_b));
        QVERIFY(journal.results.value(on_b).success);
        QVERIFY(queue.is_busy(u"A"_s));
        QVERIFY(!journal.results.contains(on_a));
        // Progress for A shows that its install was truly under way beside B's, not held back
        // until B was done.
        QVERIFY(std::any_of(progress.begin(), progress.end(), [&](auto p) { return p.first == on_a; }));
        // Cancelling a running install is waited for, unlike the cancelling of a waiting one in
        // the next test, whose result is there when cancel() returns.
        queue.cancel(on_a);
        QVERIFY(journal.ended(on_a));
        QCOMPARE(journal.results.value(on_a).problem, Problem::cancelled);
    }

    void a_waiting_install_can_be_cancelled() {
        InstallQueue queue(server().port(), quick());
        Journal journal(queue);
        const quint64 one = queue.enqueue(u"A"_s, {apk(u"one.apk"_s, 100000, 1)});
        const quint64 two = queue.enqueue(u"A"_s, {apk(u"two.apk"_s, 100000, 2)});
        const quint64 three = queue.enqueue(u"A"_s, {apk(u"three.apk"_s, 100000, 3)});
        QCOMPARE(queue.waiting(u"A"_s), 2);
        queue.cancel(two);
        QCOMPARE(journal.results.value(two).problem, Problem::cancelled); // at once: it never started
        QCOMPARE(queue.waiting(u"A"_s), 1);
        // Waiting for the last id is enough: installs of one serial run in order, so the first has
        // its result by then.
        QVERIFY(journal.ended(three));
        QVERIFY(journal.results.value(one).success);
        QVERIFY(journal.results.value(three).success);
        QVERIFY(!journal.lines.contains(u"started %1 on A (1 files)"_s.arg(two)));
        // Three were queued and one was cancelled before its start, so two files reached the
        // server.
        QCOMPARE(server().uploads().size(), 2);
    }

    void a_device_that_is_gone_fails_each_of_its_installs() {
        InstallQueue queue(server().port(), quick());
        Journal journal(queue);
        const quint64 one = queue.enqueue(u"GONE"_s, {apk(u"one.apk"_s, 1000, 1)});
        const quint64 two = queue.enqueue(u"GONE"_s, {apk(u"two.apk"_s, 1000, 2)});
        // The second result can come only if the first failure lets the queue move on; a queue
        // that stopped at a failure would run into the timeout here.
        QVERIFY(journal.ended(two));
        QCOMPARE(journal.results.value(one).problem, Problem::device_missing);
        QCOMPARE(journal.results.value(two).problem, Problem::device_missing);
    }
};

QTEST_GUILESS_MAIN(InstallQueueTest)
#include "tst_install_queue.moc"
