/*
 * Checks the table that holds one handle per device serial, so that a device is mirrored once at a
 * time. A click reserves the serial, a worker then enters its process in place of the reservation,
 * and remove_own clears the entry when that worker is done. Fake children stand in for processes,
 * and the tests play the clicks, the workers and the shutdown by hand, in the orders that could go
 * wrong between threads.
 */
#include "core/mirror/ActiveMirrors.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace lumivo;

namespace {

// Counts the calls to terminate() but does not exit because of them. The test sets exited itself,
// so being asked to end and having ended stay two separate events.
class FakeChild : public ChildHandle {
public:
    explicit FakeChild(bool has_exited = false) : exited(has_exited) {}
    bool has_exited() const override { return exited; }
    void terminate() override { ++terminations; }
    std::atomic<bool> exited;
    std::atomic<int> terminations{0};
};

const QString SERIAL = QStringLiteral("R58M12345");

} // namespace

class TestActiveMirrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_click_reserves_the_serial();
    void a_second_click_is_refused_while_starting();
    void a_click_is_refused_while_the_mirror_runs();
    void an_exited_entry_is_replaced_and_its_worker_leaves_the_new_one();
    void the_process_takes_the_reservations_place();
    void a_failed_start_leaves_no_entry();
    void terminate_running_spares_what_has_exited();
    void termination_reaches_a_process_that_starts_later();
    void termination_reaches_a_process_already_attached();
    void only_one_of_simultaneous_clicks_wins();
};

void TestActiveMirrors::a_click_reserves_the_serial() {
    ActiveMirrors mirrors;
    const auto reservation = mirrors.reserve(SERIAL);
    QVERIFY(reservation);
    // The reservation itself is the entry until a process arrives. The conversion gives both sides
    // of QCOMPARE the same pointer type.
    QCOMPARE(mirrors.snapshot().value(SERIAL), std::shared_ptr<ChildHandle>(reservation));
    QVERIFY(!reservation->has_exited());
}

void TestActiveMirrors::a_second_click_is_refused_while_starting() {
    ActiveMirrors mirrors;
    const auto first = mirrors.reserve(SERIAL);
    QVERIFY(!mirrors.reserve(SERIAL));
    QCOMPARE(mirrors.snapshot().value(SERIAL), std::shared_ptr<ChildHandle>(first));
    // A reservation blocks its own serial and no other.
    QVERIFY(mirrors.reserve(u"other-device"_qs));
}

void TestActiveMirrors::a_click_is_refused_while_the_mirror_runs() {
    ActiveMirrors mirrors;
    const auto reservation = mirrors.reserve(SERIAL);
    const auto process = std::make_shared<FakeChild>();
    mirrors.enter(SERIAL, process, reservation);
    QVERIFY(!mirrors.reserve(SERIAL));
    QCOMPARE(mirrors.snapshot().value(SERIAL), std::shared_ptr<ChildHandle>(process));
    // The refused click must leave the running mirror alone.
    QCOMPARE(process->terminations.load(), 0);
}

void TestActiveMirrors::an_exited_entry_is_replaced_and_its_worker_leaves_the_new_one() {
    ActiveMirrors mirrors;
    const auto old_reservation = mirrors.reserve(SERIAL);
    const auto old_process = std::make_shared<FakeChild>();
    mirrors.enter(SERIAL, old_process, old_reservation);
    old_process->exited = true; // its worker is still reading output a grandchild holds

    // An exited entry no longer blocks the serial, even though its worker has not cleaned up yet.
    const auto new_reservation = mirrors.reserve(SERIAL);
    QVERIFY(new_reservation);
    const auto new_process = std::make_shared<FakeChild>();
    mirrors.enter(SERIAL, new_process, new_reservation);

    // The worker names its own process and reservation, and the entry goes only if it is one of
    // these. Removing by serial alone would drop the new mirror, and a third click could start
    // beside it.
    mirrors.remove_own(SERIAL, old_process, old_reservation); // the old worker's clean-up
    QCOMPARE(mirrors.snapshot().value(SERIAL), std::shared_ptr<ChildHandle>(new_process));
    mirrors.remove_own(SERIAL, new_process, new_reservation);
    QVERIFY(mirrors.snapshot().isEmpty());
}

void TestActiveMirrors::the_process_takes_the_reservations_place() {
    ActiveMirrors mirrors;
    const auto reservation = mirrors.reserve(SERIAL);
    const auto process = std::make_shared<FakeChild>();
    mirrors.enter(SERIAL, process, reservation);
    // The process replaces the reservation under the same serial, so there is still one entry.
    QCOMPARE(mirrors.snapshot().size(), 1);
    QCOMPARE(mirrors.snapshot().value(SERIAL), std::shared_ptr<ChildHandle>(process));
    // The reservation now speaks for the process.
    QVERIFY(!reservation->has_exited());
    process->exited = true;
    QVERIFY(reservation->has_exited());
}

void TestActiveMirrors::a_failed_start_leaves_no_entry() {
    ActiveMirrors mirrors;
    const auto reservation = mirrors.reserve(SERIAL);
    // No process was made, so the reservation alone identifies the entry to remove.
    mirrors.remove_own(SERIAL, nullptr, reservation);
    QVERIFY(mirrors.snapshot().isEmpty());
    QVERIFY(mirrors.reserve(SERIAL));
}

void TestActiveMirrors::terminate_running_spares_what_has_exited() {
    ActiveMirrors mirrors;
    const auto running = std::make_shared<FakeChild>();
    const auto exited = std::make_shared<FakeChild>(true);
    // Entered without a reservation, as these two need no starting phase.
    mirrors.enter(u"running"_qs, running, nullptr);
    mirrors.enter(u"exited"_qs, exited, nullptr);
    const auto starting = mirrors.reserve(u"starting"_qs);

    mirrors.terminate_running();
    QCOMPARE(running->terminations.load(), 1);
    QCOMPARE(exited->terminations.load(), 0);
    // There is no process to end yet, so the reservation keeps the request for the one to come.
    QVERIFY(starting->termination_requested());
    QCOMPARE(mirrors.snapshot().size(), 3); // shutdown removes nothing
}

void TestActiveMirrors::termination_reaches_a_process_that_starts_later() {
    ActiveMirrors mirrors;
    const auto reservation = mirrors.reserve(SERIAL);
    mirrors.terminate_running(); // shutdown while the worker is starting the process
    const auto process = std::make_shared<FakeChild>();
    // The process enters after the shutdown has passed through the table. The request kept by the
    // reservation reaches it here; otherwise it would outlive the shutdown.
    mirrors.enter(SERIAL, process, reservation);
    QCOMPARE(process->terminations.load(), 1);
}

void TestActiveMirrors::termination_reaches_a_process_already_attached() {
    ActiveMirrors mirrors;
    const auto reservation = mirrors.reserve(SERIAL);
    const auto snapshot = mirrors.snapshot(); // shutdown's copy, taken before the process entered
    const auto process = std::make_shared<FakeChild>();
    mirrors.enter(SERIAL, process, reservation);
    // The copy still holds the reservation, not the process, so the reservation has to pass the
    // call on.
    snapshot.value(SERIAL)->terminate();
    QCOMPARE(process->terminations.load(), 1);
}

void TestActiveMirrors::only_one_of_simultaneous_clicks_wins() {
    ActiveMirrors mirrors;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // The winner's pointer is gone once the condition is evaluated, so the table must keep
            // the reservation alive itself; otherwise a later thread could win too.
            if (mirrors.reserve(SERIAL))
                ++accepted;
        });
    for (auto& t : threads)
        t.join();
    QCOMPARE(accepted.load(), 1);
}

QTEST_GUILESS_MAIN(TestActiveMirrors)
#include "tst_active_mirrors.moc"
