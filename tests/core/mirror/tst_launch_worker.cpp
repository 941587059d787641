/*
 * Starts the launch worker with a fake scrcpy program and checks which events it reports, in which
 * order, and what it leaves in the table of active mirrors. Each test reserves a serial, passes
 * the reservation to the worker and turns the event loop until the ended event arrives. The fake
 * follows a plan in JSON, handed over in an environment variable, which makes it print, wait, hold
 * or leave a child behind. Reports have to arrive on the main thread, which is recorded during
 * each test and checked in its cleanup.
 */
#include "core/mirror/LaunchWorker.h"

#include "support/TestHost.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace lumivo;

namespace {

const QString SERIAL = QStringLiteral("emulator-5554");

using Event = MirrorEvent;

} // namespace

namespace lumivo {
// How QCOMPARE prints an event.
char* toString(const MirrorEvent& event) {
    // QTest finds this function through the namespace of its argument, so it has to stand in
    // lumivo beside the enum. The switch has no default, which lets a compiler warn when an event
    // is added.
    switch (event) {
    case MirrorEvent::installing:
        // QTest releases the text with delete[], so a copy is returned and not the literal.
        return qstrdup("installing");
    case MirrorEvent::installed:
        return qstrdup("installed");
    case MirrorEvent::install_failed:
        return qstrdup("install_failed");
    case MirrorEvent::error:
        return qstrdup("error");
    case MirrorEvent::ended:
        return qstrdup("ended");
    }
    return qstrdup("?");
}
} // namespace lumivo

class TestLaunchWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void argument_list();
    void scrcpy_gets_the_arguments_and_the_environment();
    void one_result_posts_in_order();
    void each_result_is_reported();
    void a_mirror_that_ends_while_installing_reports_no_result();
    void a_program_that_cannot_start_data();
    void a_program_that_cannot_start();
    void the_entry_stands_while_the_mirror_runs();
    void shutdown_while_starting_ends_the_new_process();
    void shutdown_while_running_ends_the_mirror();
    void an_old_workers_clean_up_leaves_the_new_mirror();

private:
    LaunchInputs inputs(const QString& plan,
                        const QString& scrcpy = QStringLiteral(LUMIVO_FAKE_SCRCPY)) const;
    MirrorReports reports();
    QList<Event> events() const;
    int count(Event event) const { return events().count(event); }
    bool entry_is_a_process() const;

    QObject* anchor_ = nullptr;
    std::optional<UiPoster> poster_;
    std::shared_ptr<ActiveMirrors> mirrors_;
    QList<MirrorReport> reports_;
    // Set when a report arrives on another thread than the application's.
    bool off_ui_thread_ = false;
    std::optional<QTemporaryDir> dir_;
};

void TestLaunchWorker::init() {
    anchor_ = new QObject;
    poster_.emplace(anchor_);
    mirrors_ = std::make_shared<ActiveMirrors>();
    reports_.clear();
    off_ui_thread_ = false;
    dir_.emplace();
}

void TestLaunchWorker::cleanup() {
    // The order matters: a mirror told to hold would keep its worker busy, so mirrors are ended
    // before the workers are waited for. The anchor goes after that, because the workers post
    // through a poster built on it. The thread check comes last and so covers late reports too.
    mirrors_->terminate_running();
    test::drain_workers();
    delete anchor_;
    anchor_ = nullptr;
    poster_.reset();
    QVERIFY(!off_ui_thread_);
}

LaunchInputs TestLaunchWorker::inputs(const QString& plan, const QString& scrcpy) const {
    // Starts from the test's own environment, so the fake program finds what it needs to run, and
    // adds the plan to it.
    Environment env = current_environment();
    env.insert(u"FAKE_SCRCPY_PLAN"_qs, plan);
    return {SERIAL, u"Pixel 7"_qs, scrcpy, env};
}

MirrorReports TestLaunchWorker::reports() {
    return [this](const MirrorReport& report) {
        // Noted in a flag because a failing QVERIFY in here would leave just this function and let
        // the test run on.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            off_ui_thread_ = true;
        reports_.append(report);
    };
}

QList<Event> TestLaunchWorker::events() const {
    QList<Event> result;
    for (const MirrorReport& report : reports_)
        result.append(report.event);
    return result;
}

bool TestLaunchWorker::entry_is_a_process() const {
    // The entry is first a reservation and later a process. The cast gives null for a reservation
    // and for a missing entry alike, so true means that the worker has entered its process.
    return std::dynamic_pointer_cast<MirrorProcess>(mirrors_->snapshot().value(SERIAL)) != nullptr;
}

void TestLaunchWorker::argument_list() {
    // Quotes, $( ) and semicolons have to come through unchanged: the arguments are a list, one
    // item each, and not a line for a shell to split.
    const LaunchInputs in{u"serial \"with\" spaces"_qs, u"Pixel $(reboot); 7"_qs, u"/t/scrcpy"_qs, {}};
    QCOMPARE(mirror_arguments(in), (QStringList{u"/t/scrcpy"_qs, u"-s"_qs, u"serial \"with\" spaces"_qs,
                                                u"--window-title"_qs, u"Mirror: Pixel $(reboot); 7"_qs}));
}

void TestLaunchWorker::scrcpy_gets_the_arguments_and_the_environment() {
    const QString dump = dir_->filePath(u"dump.json"_qs);
    // The plan makes the fake write the arguments and the environment it received to a file. Qt's
    // paths use forward slashes, so the path needs no escaping inside the JSON.
    LaunchInputs in = inputs(QStringLiteral(R"([{"dump_to": "%1"}])").arg(dump));
    in.serial = u"192.168.0.7:5555 'x'"_qs;
    in.model = u"Galaxy `id` $(x) ; S9"_qs;
    in.env.insert(u"ADB"_qs, u"/tools/adb"_qs);
    // The reservation has to be for the changed serial, since the worker enters and removes its
    // process under in.serial.
    start_launch_worker(in, mirrors_, mirrors_->reserve(in.serial), *poster_, reports());
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    // The dump begins after the program's own path, while the list from mirror_arguments() has
    // that path as its first item.
    QCOMPARE(json.value(u"argv"_qs).toVariant().toStringList(),
             (QStringList{u"-s"_qs, in.serial, u"--window-title"_qs, u"Mirror: Galaxy `id` $(x) ; S9"_qs}));
    QCOMPARE(json.value(u"env"_qs).toObject().value(u"ADB"_qs).toString(), u"/tools/adb"_qs);
}

void TestLaunchWorker::one_result_posts_in_order() {
    auto reservation = mirrors_->reserve(SERIAL);
    // In the raw string \n stays two characters, an escape for the plan's JSON and not a line
    // break here.
    start_launch_worker(inputs(uR"([{"out": "INFO: Installing app.apk...\n"}, {"out": "Success\n"}])"_qs),
                        mirrors_, reservation, *poster_, reports());
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QCOMPARE(events(), (QList<Event>{Event::installing, Event::installed, Event::ended}));
    for (const MirrorReport& report : std::as_const(reports_)) {
        QCOMPARE(report.serial, SERIAL);
        QCOMPARE(report.device, u"Pixel 7"_qs);
        QCOMPARE(report.message, QString());
    }
    // Checked without another wait, so the entry has to be gone by the time the ended event is
    // seen.
    QVERIFY(mirrors_->snapshot().isEmpty());
}

void TestLaunchWorker::each_result_is_reported() {
    // Three results give three events, none of which needs an installing line before it. The
    // failure is found after a line of noise in the same output, and the last Success counts
    // although the output ends without a line break.
    start_launch_worker(
        inputs(
            uR"([{"out": "Success\n"}, {"sleep": 100}, {"out": "noise\nFailure [X]\n"}, {"out": "Success"}])"_qs),
        mirrors_, mirrors_->reserve(SERIAL), *poster_, reports());
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QCOMPARE(events(),
             (QList<Event>{Event::installed, Event::install_failed, Event::installed, Event::ended}));
}

void TestLaunchWorker::a_mirror_that_ends_while_installing_reports_no_result() {
    start_launch_worker(inputs(uR"([{"out": "INFO: Installing big.apk"}])"_qs), mirrors_,
                        mirrors_->reserve(SERIAL), *poster_, reports());
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    test::drain_workers();
    // The output stops after the installing line, so the outcome is unknown. The worker must not
    // make up a failure; ended is the last word.
    QCOMPARE(events(), (QList<Event>{Event::installing, Event::ended}));
    QVERIFY(mirrors_->snapshot().isEmpty());
}

void TestLaunchWorker::a_program_that_cannot_start_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("reason");
#ifdef Q_OS_WIN
    // The system's words; Wine's differ from Windows's, so only their presence is checked.
    QTest::newRow("missing") << false << QString();
    QTest::newRow("not a program") << true << QString();
#else
    QTest::newRow("missing") << false << u"No such file or directory"_qs;
    QTest::newRow("not executable") << true << u"Permission denied"_qs;
#endif
}

void TestLaunchWorker::a_program_that_cannot_start() {
    QFETCH(bool, exists);
    QFETCH(QString, reason);
#ifdef Q_OS_WIN
    const QString scrcpy = dir_->filePath(u"scrcpy.exe"_qs);
#else
    const QString scrcpy = dir_->filePath(u"scrcpy"_qs);
#endif
    // Mode 0644 lacks the execute bit, so the file exists but cannot be started. If it did run,
    // its Success would show up as an installed event below.
    if (exists)
        test::ScopedHost::make_file(scrcpy, "#!/bin/sh\necho Success\n", 0644);
    start_launch_worker(inputs(u"[]"_qs, scrcpy), mirrors_, mirrors_->reserve(SERIAL), *poster_, reports());
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    // A failed start is closed by ended as well, so a receiver can rely on that event to finish in
    // both cases.
    QCOMPARE(events(), (QList<Event>{Event::error, Event::ended}));
    const MirrorReport& error = reports_.at(0);
    QVERIFY2(!error.message.isEmpty(), "no message");
    QVERIFY2(error.message.contains(reason), qPrintable(error.message));
    QCOMPARE(error.serial, SERIAL);
    QCOMPARE(error.device, u"Pixel 7"_qs);
    QVERIFY(mirrors_->snapshot().isEmpty());
}

void TestLaunchWorker::the_entry_stands_while_the_mirror_runs() {
    // The fake waits until this file exists, which lets the test decide when the mirror ends.
    const QString go = dir_->filePath(u"go"_qs);
    start_launch_worker(inputs(QStringLiteral(R"([{"wait": "%1"}])").arg(go)), mirrors_,
                        mirrors_->reserve(SERIAL), *poster_, reports());
    // Wait for the process and not just for an entry: the reservation is there from the start and
    // would refuse the click below by itself.
    QTRY_VERIFY_WITH_TIMEOUT(entry_is_a_process(), 15000);
    QVERIFY(!mirrors_->reserve(SERIAL)); // "Already mirroring"
    QCOMPARE(count(Event::ended), 0);
    QFile(go).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QVERIFY(mirrors_->snapshot().isEmpty());
}

void TestLaunchWorker::shutdown_while_starting_ends_the_new_process() {
    // Shutdown comes between the click's reservation and the worker's entry of its process.
    ProcessStarter start = [mirrors = mirrors_](const QStringList& args, const Environment& env,
                                                std::uint32_t flags) {
        // Runs on the worker's way to starting the process, when the table still holds the
        // reservation. The process started next holds on, so ended can arrive in time only if the
        // kept request ends it on entry. The table is captured as a shared pointer, so it stays
        // alive for the worker.
        mirrors->terminate_running();
        return MirrorProcess::start(args, env, flags);
    };
    start_launch_worker(inputs(uR"([{"hold": 1}])"_qs), mirrors_, mirrors_->reserve(SERIAL), *poster_,
                        reports(), start);
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    // A mirror ended by shutdown did start, so this is no error to report.
    QCOMPARE(count(Event::error), 0);
    QVERIFY(mirrors_->snapshot().isEmpty());
}

void TestLaunchWorker::shutdown_while_running_ends_the_mirror() {
    start_launch_worker(inputs(uR"([{"out": "ready\n"}, {"hold": 1}])"_qs), mirrors_,
                        mirrors_->reserve(SERIAL), *poster_, reports());
    // Without this wait the shutdown could hit the reservation, which is the case of the test
    // before.
    QTRY_VERIFY_WITH_TIMEOUT(entry_is_a_process(), 15000);
    mirrors_->terminate_running();
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QVERIFY(mirrors_->snapshot().isEmpty());
}

void TestLaunchWorker::an_old_workers_clean_up_leaves_the_new_mirror() {
    // The first mirror exits, but a grandchild keeps its output open, so its worker is not done.
    const QString orphan = dir_->filePath(u"orphan"_qs);
    start_launch_worker(inputs(QStringLiteral(R"([{"orphan": "%1"}])").arg(orphan)), mirrors_,
                        mirrors_->reserve(SERIAL), *poster_, reports());
    const qint64 grandchild = test::wait_for_pid_file(orphan);
    QVERIFY(grandchild > 0);
    // Ends the grandchild also when a check below fails and leaves the test early; otherwise its
    // open output would keep the first worker waiting during cleanup.
    auto kill_grandchild = qScopeGuard([grandchild] { test::kill_process(grandchild); });
    QTRY_VERIFY_WITH_TIMEOUT(entry_is_a_process(), 15000);
    // Holding the pointer keeps the first process object alive, so no later one can have its
    // address and the comparisons below stay sound.
    const auto first = mirrors_->snapshot().value(SERIAL);
    QTRY_VERIFY_WITH_TIMEOUT(first->has_exited(), 15000);

    // A click now finds the exited entry, drops it and starts a second mirror.
    const auto reservation = mirrors_->reserve(SERIAL);
    QVERIFY(reservation);
    start_launch_worker(inputs(uR"([{"hold": 1}])"_qs), mirrors_, reservation, *poster_, reports());
    // Just after the click the entry is a reservation, which is not a process; the second half
    // makes sure that the process found is the new one.
    QTRY_VERIFY_WITH_TIMEOUT(entry_is_a_process() && mirrors_->snapshot().value(SERIAL) != first, 15000);
    const auto second = mirrors_->snapshot().value(SERIAL);
    // The first process has exited, but its worker reports the end only when the output closes
    // too.
    QCOMPARE(count(Event::ended), 0);

    test::kill_process(grandchild); // the first worker's output ends: it cleans up
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    // The first worker has cleaned up under the same serial, and the second mirror must still be
    // in place.
    QCOMPARE(mirrors_->snapshot().value(SERIAL), second);

    mirrors_->terminate_running();
    // The second mirror holds until it is ended, so the count reaches 2 through the shutdown
    // above: one ended for each worker.
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 2, 15000);
    QVERIFY(mirrors_->snapshot().isEmpty());
}

QTEST_GUILESS_MAIN(TestLaunchWorker)
#include "tst_launch_worker.moc"
