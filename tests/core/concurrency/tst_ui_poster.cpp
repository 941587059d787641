/*
 * Tests UiPoster, which runs callables on the UI thread after a delay, for as long as its window
 * exists and it is not detached. The tests post from the UI thread and from workers, each post
 * adds a number to a shared Log, and the Log's content then shows what ran and in which order.
 * Waiting goes through QTRY and qWait, since posts run from the event loop of this thread. Workers
 * capture copies of the poster, so a detach or the window's end must reach the copies as well.
 */
#include "core/concurrency/UiPoster.h"
#include "core/concurrency/Workers.h"
#include "support/TestHost.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using namespace lumivo;

namespace {

// What the posts did, in the order they ran on the UI thread.
struct Log {
    // Guards values: the same Log may be reached from workers if a post runs on the wrong thread.
    std::mutex mutex;
    std::vector<int> values;
    void add(int v) {
        std::lock_guard lock(mutex);
        values.push_back(v);
    }
    std::vector<int> get() {
        std::lock_guard lock(mutex);
        // Returns a copy made under the lock, so the caller can compare it without holding the
        // mutex.
        return values;
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return values.size();
    }
};

} // namespace

class TestUiPoster : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { test::drain_workers(); }

    void equal_delays_keep_order_data() {
        QTest::addColumn<int>("delay");
        QTest::newRow("0 ms") << 0;
        QTest::newRow("40 ms") << 40;
    }
    void equal_delays_keep_order() {
        QFETCH(int, delay);
        QObject window;
        UiPoster poster(&window);
        auto log = std::make_shared<Log>();
        const Qt::HANDLE ui = QThread::currentThreadId();
        auto wrong_thread = std::make_shared<std::atomic<int>>(0);
        // A constant expression, so the lambda below can use it without capturing it.
        constexpr int N = 500;
        start_worker([poster, log, delay, ui, wrong_thread] {
            for (int i = 0; i < N; ++i) {
                poster.post(delay, [log, i, ui, wrong_thread] {
                    // Counted here and checked at the end, since a test macro would return from
                    // this lambda alone.
                    if (QThread::currentThreadId() != ui)
                        ++*wrong_thread;
                    log->add(i);
                });
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(log->size(), size_t(N), 10000);
        // One worker posts 0 to 499 in turn with the same delay, so they must arrive in exactly
        // that order.
        std::vector<int> expected(N);
        std::iota(expected.begin(), expected.end(), 0);
        QVERIFY(log->get() == expected);
        QCOMPARE(wrong_thread->load(), 0);
    }

    void shorter_delay_runs_first_and_none_runs_early() {
        QObject window;
        UiPoster poster(&window);
        auto log = std::make_shared<Log>();
        QElapsedTimer clock;
        clock.start();
        auto late_at = std::make_shared<qint64>(-1);
        // The longest delay is posted first, so the order 0, 100, 300 can come from the delays
        // alone and not from the order of posting.
        poster.post(300, [log, late_at, &clock] {
            *late_at = clock.elapsed();
            log->add(300);
        });
        poster.post(0, [log] { log->add(0); });
        poster.post(100, [log] { log->add(100); });
        QTRY_COMPARE_WITH_TIMEOUT(log->size(), size_t(3), 5000);
        QVERIFY((log->get() == std::vector<int>{0, 100, 300}));
        QVERIFY2(*late_at >= 300, qPrintable(QString::number(*late_at)));
    }

    void posts_after_detach_are_dropped() {
        QObject window;
        UiPoster poster(&window);
        auto log = std::make_shared<Log>();
        poster.post(0, [log] { log->add(1); });
        poster.post(200, [log] { log->add(2); });
        // Waits for the first post, so that the one at 200 ms is what the detach is meant to
        // catch.
        QTRY_COMPARE(log->size(), size_t(1));
        poster.detach();
        QVERIFY(!poster.attached());
        start_worker([poster, log] { poster.post(0, [log] { log->add(3); }); });
        // Makes sure the worker has made its post before the wait begins.
        test::drain_workers();
        QTest::qWait(400); // longer than the pending 200-ms post would have needed
        QVERIFY((log->get() == std::vector<int>{1}));
    }

    void destroying_the_window_drops_posts_and_survives_a_busy_worker() {
        auto* window = new QObject;
        UiPoster poster(window);
        auto log = std::make_shared<Log>();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto posted = std::make_shared<std::atomic<int>>(0);
        // A detached worker that keeps posting before, during and after the window's destruction.
        start_worker([poster, log, stop, posted] {
            int i = 0;
            while (!stop->load()) {
                // The delays go round 0, 1 and 2 ms, so the window's end meets posts that are due
                // as well as posts still waiting.
                poster.post(i % 3, [log, i] { log->add(i); });
                ++i;
                ++*posted;
                std::this_thread::yield();
            }
        });
        QTRY_VERIFY(log->size() > 10);
        delete window;
        // Posts run on this thread, so none can slip in between the delete and this count; any
        // later growth is a post that outlived the window.
        const size_t at_destroy = log->size();
        QVERIFY(!poster.attached());
        const int posted_then = posted->load();
        // The worker runs below normal priority and yields after each post: on a busy machine every
        // other runnable thread goes first, many times over.
        QTRY_VERIFY_WITH_TIMEOUT(posted->load() > posted_then + 1000, 60000);
        // Gives leftover posts a running event loop in which they would show.
        QTest::qWait(50);
        stop->store(true);
        test::drain_workers();
        QCOMPARE(log->size(), at_destroy);
    }

    void a_post_may_post_again() {
        QObject window;
        UiPoster poster(&window);
        auto log = std::make_shared<Log>();
        // The inner post is made while the outer one is still running on the UI thread, and must
        // neither block nor get lost.
        poster.post(0, [poster, log] {
            log->add(1);
            poster.post(0, [log] { log->add(2); });
        });
        QTRY_COMPARE(log->size(), size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestUiPoster)
#include "tst_ui_poster.moc"
