#include "gui/app/IdleSteps.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace lumivo;
using namespace Qt::StringLiterals;

class TestIdleSteps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void steps_run_in_order_from_the_next_turn_with_other_events_between() {
        QObject context;
        QStringList log;
        run_in_idle_steps(&context, {[&] {
                                         log << u"1"_s;
                                         // Made while step 1 runs: it must not wait for the other steps.
                                         QMetaObject::invokeMethod(
                                             &context, [&] { log << u"queued"_s; }, Qt::QueuedConnection);
                                     },
                                     [&] { log << u"2"_s; }, [&] { log << u"3"_s; }});
        QVERIFY(log.isEmpty());
        QTRY_COMPARE(log, (QStringList{u"1"_s, u"queued"_s, u"2"_s, u"3"_s}));
    }

    void the_rest_is_dropped_with_the_context() {
        auto* context = new QObject;
        QPointer<QObject> alive = context;
        QStringList log;
        run_in_idle_steps(context, {[&] {
                                        log << u"1"_s;
                                        context->deleteLater();
                                    },
                                    [&] { log << u"2"_s; }});
        QTRY_VERIFY(alive.isNull());
        QTest::qWait(50);
        QCOMPARE(log, QStringList{u"1"_s});
    }

    // An empty list is over at once: nothing of it ever runs, and a list given after it still starts on
    // the next turn.
    void no_steps_run_nothing_and_hold_nothing_up() {
        QObject context;
        QStringList log;
        run_in_idle_steps(&context, {});
        run_in_idle_steps(&context, {[&] { log << u"later"_s; }});
        QVERIFY(log.isEmpty());
        QTRY_COMPARE(log, QStringList{u"later"_s});
    }
};

QTEST_GUILESS_MAIN(TestIdleSteps)
#include "tst_idle_steps.moc"
