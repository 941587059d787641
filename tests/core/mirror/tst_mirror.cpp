/*
 * Drives MirrorSet against a fake scrcpy program whose output, waits and exit are dictated by a
 * JSON plan in its environment. A test builds LaunchInputs with inputs(), reserves the serial,
 * starts the mirror and lets the event loop run until the reports it expects have arrived. Reports
 * reach the test through the reported signal and pile up in one list, from which events() and
 * count() read. Most waits are for the ended event, which comes last for a mirror, so the list can
 * then be compared as a whole. The set is new for each test, because one that has been stopped
 * refuses further reservations.
 */
#include "core/mirror/MirrorSet.h"

#include "support/TestHost.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace lumivo;

namespace {

// The serial that inputs() puts into the launch data and under which most tests look up their
// entry. A test that changes in.serial must use its own value for lookups.
const QString SERIAL = QStringLiteral("emulator-5554");

using Event = MirrorEvent;

} // namespace

namespace lumivo {
// How QCOMPARE prints an event.
char* toString(const MirrorEvent& event) {
    // QCOMPARE frees the returned text with delete[], so each name is a qstrdup copy and not a
    // bare literal. The function sits in the namespace of MirrorEvent because QTest finds it by
    // argument-dependent lookup.
    switch (event) {
    case MirrorEvent::installing:
        return qstrdup("installing");
    case MirrorEvent::installed:
        return qstrdup("installed");
    case MirrorEvent::install_failed:
        return qstrdup("install_failed");
    case MirrorEvent::error:
        return qstrdup("error");
    case MirrorEvent::reported_error:
        return qstrdup("reported_error");
    case MirrorEvent::ended:
        return qstrdup("ended");
    }
    // Reached only by a value outside the listed enumerators. The switch has no default, so a
    // compiler that checks enum switches can point at an event that was added without a name here.
    return qstrdup("?");
}
} // namespace lumivo

// QTest uses one object for all the test functions, so the members below outlive a single test and
// init() has to reset them.
class TestMirror : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void the_setup();
    void scrcpy_gets_the_arguments_and_the_environment();
    void one_result_reports_in_order();
    void reports_what_scrcpy_says_data();
    void reports_what_scrcpy_says();
    void an_error_reports_scrcpy_s_words();
    void each_result_is_reported();
    void a_mirror_that_ends_while_installing_reports_no_result();
    void a_program_that_cannot_start_data();
    void a_program_that_cannot_start();
    void the_entry_stands_while_the_mirror_runs();
    void a_second_click_is_refused_while_a_question_is_open();
    void after_shutdown_nothing_starts();
    void shutdown_while_running_ends_the_mirror();
    void a_mirror_that_ignores_the_stop_is_ended_after_the_grace();
    void an_old_mirrors_end_leaves_the_new_mirror();

private:
    // The plan is JSON text: an array of steps for the fake program. Passing another path as
    // scrcpy is how the tests reach a program that cannot start.
    LaunchInputs inputs(const QString& plan,
                        const QString& scrcpy = QStringLiteral(LUMIVO_FAKE_SCRCPY)) const;
    // Reserves and starts in one go, the order MirrorSet expects. Tests that need the returned
    // Mirror, or that expect a refusal, call the set directly.
    void start(const LaunchInputs& in);
    QList<Event> events() const;
    int count(Event event) const { return events().count(event); }
    bool entry_is_a_process() const { return set_->mirror(SERIAL) != nullptr; }

    // Owned by hand: created in init() and deleted in cleanup() once nothing runs.
    MirrorSet* set_ = nullptr;
    // Reports in order of arrival, from every mirror of the current test. With two mirrors on one
    // serial, the ended events of both are counted together.
    QList<MirrorReport> reports_;
    // Optional so that emplace() can replace the folder for each test; the old one is removed with
    // its files when its object is destroyed. This keeps a marker file from one test from
    // satisfying a wait in the next.
    std::optional<QTemporaryDir> dir_;
};

void TestMirror::init() {
    set_ = new MirrorSet;
    // Connected before a test can start anything, so that even an error raised during start() is
    // recorded.
    connect(set_, &MirrorSet::reported, this,
            [this](const MirrorReport& report) { reports_.append(report); });
    reports_.clear();
    dir_.emplace();
}

void TestMirror::cleanup() {
    // Also runs after tests that have already stopped the set, so stop_all() has to bear a second
    // call. The short grace keeps a plan with a hold step from delaying the run.
    set_->stop_all(std::chrono::milliseconds(500));
    // Stopping is not instant: the event loop must run until the last process has gone. Deleting
    // the set comes after this wait.
    QTRY_COMPARE_WITH_TIMEOUT(set_->running_count(), 0, 15000);
    delete set_;
    set_ = nullptr;
}

LaunchInputs TestMirror::inputs(const QString& plan, const QString& scrcpy) const {
    // Starts from the real environment, so that the fake program finds what any child process
    // needs, and adds the plan on top. The caller gets its own copy and may insert more, as the
    // ADB test does.
    Environment env = current_environment();
    env.insert(u"FAKE_SCRCPY_PLAN"_qs, plan);
    return {SERIAL, u"Pixel 7"_qs, scrcpy, env};
}

void TestMirror::start(const LaunchInputs& in) {
    QVERIFY(set_->reserve(in.serial));
    set_->start(in);
}

QList<Event> TestMirror::events() const {
    QList<Event> result;
    for (const MirrorReport& report : reports_)
        result.append(report.event);
    return result;
}

// Looks at the setup alone, without starting a process. Quotes, spaces and $(reboot) must come out
// unchanged inside single list elements: the arguments form a list and not a command line, so
// nothing may quote, split or expand them.
void TestMirror::the_setup() {
    const LaunchInputs in{
        u"serial \"with\" spaces"_qs, u"Pixel $(reboot); 7"_qs, u"/t/scrcpy"_qs, {{u"ADB"_qs, u"/t/adb"_qs}}};
    const ProcessSetup setup = mirror_setup(in);
    QCOMPARE(setup.arguments, (QStringList{u"/t/scrcpy"_qs, u"-s"_qs, u"serial \"with\" spaces"_qs,
                                           u"--window-title"_qs, u"Mirror: Pixel $(reboot); 7"_qs}));
    QCOMPARE(setup.environment, std::optional<Environment>(in.env)); // the whole environment: no more
    QVERIFY(setup.hide_console_window);
}

// The same promise as the_setup(), checked from the receiving end: the fake program writes down
// what it was given after the platform has passed it on. On Windows that includes joining the list
// into one command line and splitting it again.
void TestMirror::scrcpy_gets_the_arguments_and_the_environment() {
    const QString dump = dir_->filePath(u"dump.json"_qs);
    // The path can go into the JSON unescaped because Qt writes paths with forward slashes, on
    // Windows too.
    LaunchInputs in = inputs(QStringLiteral(R"([{"dump_to": "%1"}])").arg(dump));
    in.serial = u"192.168.0.7:5555 'x'"_qs;
    in.model = u"Galaxy `id` $(x) ; S9"_qs;
    in.env.insert(u"ADB"_qs, u"/tools/adb"_qs);
    start(in);
    // The dump is read only after the program has ended, so it cannot be half written.
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    // The recorded list starts at -s: the program's own path is not part of it.
    QCOMPARE(json.value(u"argv"_qs).toVariant().toStringList(),
             (QStringList{u"-s"_qs, in.serial, u"--window-title"_qs, u"Mirror: Galaxy `id` $(x) ; S9"_qs}));
    // Only the inserted variable is compared, since the rest of the environment depends on the
    // machine.
    QCOMPARE(json.value(u"env"_qs).toObject().value(u"ADB"_qs).toString(), u"/tools/adb"_qs);
}

void TestMirror::one_result_reports_in_order() {
    start(inputs(
        uR"([{"out": "INFO: Installing app.apk...\n"}, {"out": "INFO: app.apk successfully installed\n"}])"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QCOMPARE(events(), (QList<Event>{Event::installing, Event::installed, Event::ended}));
    // Install events and the end carry no message, but they do name the device, by serial and by
    // model.
    for (const MirrorReport& report : std::as_const(reports_)) {
        QCOMPARE(report.serial, SERIAL);
        QCOMPARE(report.device, u"Pixel 7"_qs);
        QCOMPARE(report.message, QString());
    }
    // By the time ended is reported the entry is gone, so the same device can be mirrored again at
    // once.
    QVERIFY(!set_->contains(SERIAL));
}

// Each row gives whole output lines and the events they must lead to. Unlike the classifier's
// rows, these depend on the order of lines, because what an install result means depends on what
// came before it.
void TestMirror::reports_what_scrcpy_says_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<Event>>("reported");
    const QString installing = u"INFO: Installing a.apk..."_qs;
    const QString installed = u"INFO: a.apk successfully installed"_qs;
    // adb writes to the terminal it shares with scrcpy, between scrcpy's own lines.
    QTest::newRow("an install that succeeds")
        << QStringList{installing, u"Performing Streamed Install"_qs, u"Success"_qs, installed}
        << QList<Event>{Event::installing, Event::installed, Event::ended};
    // Three lines speak of the failure, yet one install_failed is expected: adb's refusal and its
    // exit code must not add events of their own.
    QTest::newRow("an install that fails")
        << QStringList{installing,
                       u"adb: failed to install a.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]"_qs,
                       u"ERROR: \"adb install\" returned with value 1"_qs,
                       u"ERROR: Failed to install a.apk"_qs}
        << QList<Event>{Event::installing, Event::install_failed, Event::ended};
    // Here scrcpy claims success although adb printed a refusal. The refusal wins, so the pair
    // gives one install_failed and no installed.
    QTest::newRow("a refusal that adb does not pass on")
        << QStringList{installing, u"Performing Push Install"_qs, u"Failure [INSTALL_FAILED_INVALID_URI]"_qs,
                       installed}
        << QList<Event>{Event::installing, Event::install_failed, Event::ended};
    // A remembered refusal must not outlive its install. The first round ends in install_failed;
    // the second prints the same success line without a refusal and must give installed.
    QTest::newRow("the next install starts afresh")
        << QStringList{installing, u"Failure [INSTALL_FAILED_INVALID_URI]"_qs, installed, installing,
                       installed}
        << QList<Event>{Event::installing, Event::install_failed, Event::installing, Event::installed,
                        Event::ended};
    QTest::newRow("a mirror that cannot connect")
        << QStringList{u"INFO: scrcpy 2.4 <https://github.com/Genymobile/scrcpy>"_qs,
                       u"ERROR: Could not find any ADB device"_qs, u"ERROR: Server connection failed"_qs}
        << QList<Event>{Event::reported_error, Event::reported_error, Event::ended};
    // An ordinary error does not close the install: reported_error comes in between, and the later
    // failure line still gives install_failed. The warning gives nothing.
    QTest::newRow("an error while installing")
        << QStringList{installing, u"WARN: Device disconnected"_qs, u"ERROR: Demuxer error"_qs,
                       u"ERROR: Failed to install a.apk"_qs}
        << QList<Event>{Event::installing, Event::reported_error, Event::install_failed, Event::ended};
    // The bare Success and Failure lines come with no install under way, so they lead to no event.
    QTest::newRow("words anywhere are not events")
        << QStringList{u"[server] INFO: Device: [Success] failed (Android 14)"_qs,
                       u"[server] ERROR: Exception on thread Thread[main,5,main]"_qs, u"Success"_qs,
                       u"Failure [X]"_qs, u"INFO: Request to install a.apk"_qs}
        << QList<Event>{Event::ended};
}

void TestMirror::reports_what_scrcpy_says() {
    QFETCH(QStringList, lines);
    QFETCH(QList<Event>, reported);
    QJsonArray plan;
    // Each line gets its own step and its own line feed. Building the plan with QJsonArray takes
    // care of escaping the quotes in lines such as the "adb install" one.
    for (const QString& line : std::as_const(lines))
        plan.append(QJsonObject{{u"out"_qs, line + u"\n"_qs}});
    start(inputs(QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))));
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QCOMPARE(events(), reported);
}

void TestMirror::an_error_reports_scrcpy_s_words() {
    start(inputs(uR"([{"out": "\u001b[31mERROR: Server connection failed\u001b[0m\r\n"}])"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QCOMPARE(reports_.first(),
             (MirrorReport{Event::reported_error, SERIAL, u"Pixel 7"_qs, u"Server connection failed"_qs}));
}

// Results count even without an Installing line before them. The plan also varies how output
// arrives: a pause between writes, two lines in one write, and a last line with no line feed,
// which must still be read when the output ends.
void TestMirror::each_result_is_reported() {
    start(inputs(uR"([{"out": "INFO: a.apk successfully installed\n"}, {"sleep": 100},
                      {"out": "noise\nERROR: Failed to install b.apk\n"}, {"out": "INFO: c.apk installed successfully"}])"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QCOMPARE(events(),
             (QList<Event>{Event::installed, Event::install_failed, Event::installed, Event::ended}));
}

// The only line has no line feed, so it becomes complete when the output ends. The install is then
// still open, and its outcome is unknown: neither installed nor install_failed may be made up.
void TestMirror::a_mirror_that_ends_while_installing_reports_no_result() {
    start(inputs(uR"([{"out": "INFO: Installing big.apk..."}])"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QCOMPARE(events(), (QList<Event>{Event::installing, Event::ended}));
    QVERIFY(!set_->contains(SERIAL));
}

void TestMirror::a_program_that_cannot_start_data() {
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

void TestMirror::a_program_that_cannot_start() {
    QFETCH(bool, exists);
    QFETCH(QString, reason);
#ifdef Q_OS_WIN
    const QString scrcpy = dir_->filePath(u"scrcpy.exe"_qs);
#else
    const QString scrcpy = dir_->filePath(u"scrcpy"_qs);
#endif
    // The file exists but cannot be run: mode 0644 has no execute bit, and on Windows a shell
    // script named .exe is no valid program.
    if (exists)
        test::ScopedHost::make_file(scrcpy, "#!/bin/sh\necho Success\n", 0644);
    start(inputs(u"[]"_qs, scrcpy));
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    // A failed start still goes through the full cycle: error first, then ended. Listeners can
    // therefore rely on ended to learn that the entry is free.
    QCOMPARE(events(), (QList<Event>{Event::error, Event::ended}));
    const MirrorReport& error = reports_.at(0);
    QVERIFY2(!error.message.isEmpty(), "no message");
    // An empty reason is contained in any text, so on Windows this check passes and the one above
    // does the work.
    QVERIFY2(error.message.contains(reason), qPrintable(error.message));
    QCOMPARE(error.serial, SERIAL);
    QCOMPARE(error.device, u"Pixel 7"_qs);
    QVERIFY(!set_->contains(SERIAL));
}

void TestMirror::the_entry_stands_while_the_mirror_runs() {
    // The program waits for this file, which lets the test decide when the mirror ends instead of
    // depending on a sleep.
    const QString go = dir_->filePath(u"go"_qs);
    start(inputs(QStringLiteral(R"([{"wait": "%1"}])").arg(go)));
    QTRY_VERIFY_WITH_TIMEOUT(entry_is_a_process(), 15000);
    QVERIFY(!set_->reserve(SERIAL)); // "Already mirroring"
    QCOMPARE(count(Event::ended), 0);
    QFile(go).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QVERIFY(!set_->contains(SERIAL));
}

// Covers the time between a click and the start, when only a reservation exists. It blocks its own
// serial but not another, and release() makes the serial available again.
void TestMirror::a_second_click_is_refused_while_a_question_is_open() {
    QVERIFY(set_->reserve(SERIAL));
    QVERIFY(!set_->reserve(SERIAL)); // "Already mirroring"
    QVERIFY(set_->reserve(u"other"_qs));
    set_->release(SERIAL);
    QVERIFY(!set_->contains(SERIAL));
    QVERIFY(set_->reserve(SERIAL));
}

void TestMirror::after_shutdown_nothing_starts() {
    // Shutdown comes while a question is open: the answer that follows starts nothing.
    QVERIFY(set_->reserve(SERIAL));
    set_->stop_all();
    QVERIFY(!set_->contains(SERIAL));
    // Calls the set directly because the start() helper insists on a successful reservation, and
    // stop_all() has just dropped the one made above. The answer must be a null pointer.
    QCOMPARE(set_->start(inputs(uR"([{"hold": 1}])"_qs)), nullptr);
    QVERIFY(!set_->reserve(SERIAL));
    QCOMPARE(set_->running_count(), 0);
    QVERIFY(reports_.isEmpty());
}

void TestMirror::shutdown_while_running_ends_the_mirror() {
    start(inputs(uR"([{"out": "ready\n"}, {"hold": 1}])"_qs));
    QTRY_VERIFY_WITH_TIMEOUT(entry_is_a_process(), 15000);
    set_->stop_all();
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QVERIFY(!set_->contains(SERIAL));
}

void TestMirror::a_mirror_that_ignores_the_stop_is_ended_after_the_grace() {
    const QString ready = dir_->filePath(u"ready"_qs);
    // The plan writes the ready file after trap_term, so once the file exists the program is
    // already ignoring the polite stop. Stopping earlier could end it the ordinary way and leave
    // the grace period untested.
    start(inputs(QStringLiteral(R"([{"trap_term": 1}, {"dump_to": "%1"}, {"hold": 1}])").arg(ready)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 15000);
    QVERIFY(entry_is_a_process());
    // With a grace of 300 ms the forced end comes well inside the 15 s wait. A hold step would not
    // end by itself.
    set_->stop_all(std::chrono::milliseconds(300));
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    QCOMPARE(set_->running_count(), 0);
}

// Exiting and ending are two things: has_exited() turns true with the process, while ended waits
// for its output to close. The test holds the first mirror between the two and puts a second one
// under the same serial.
void TestMirror::an_old_mirrors_end_leaves_the_new_mirror() {
    // The first mirror exits, but a grandchild keeps its output open, so it has not ended.
    const QString orphan = dir_->filePath(u"orphan"_qs);
    start(inputs(QStringLiteral(R"([{"orphan": "%1"}])").arg(orphan)));
    const qint64 grandchild = test::wait_for_pid_file(orphan);
    QVERIFY(grandchild > 0);
    // A failed check returns from the test at once; the guard then still kills the grandchild,
    // which nothing else would stop.
    auto kill_grandchild = qScopeGuard([grandchild] { test::kill_process(grandchild); });
    QTRY_VERIFY_WITH_TIMEOUT(entry_is_a_process(), 15000);
    const Mirror* first = set_->mirror(SERIAL);
    QTRY_VERIFY_WITH_TIMEOUT(first->has_exited(), 15000);

    // A click now finds the exited entry, lets it go and starts a second mirror.
    QVERIFY(set_->reserve(SERIAL));
    const Mirror* second = set_->start(inputs(uR"([{"hold": 1}])"_qs));
    QVERIFY(second && second != first);
    QCOMPARE(set_->mirror(SERIAL), second);
    // Replacing the entry must not itself report an end for the first mirror, whose output is
    // still open.
    QCOMPARE(count(Event::ended), 0);

    test::kill_process(grandchild); // the first mirror's output ends: it ends
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 1, 15000);
    // The late end belongs to the first mirror. If it removed the entry by serial alone, the
    // running second mirror would be lost here.
    QCOMPARE(set_->mirror(SERIAL), second);

    set_->stop_all();
    // The count covers both mirrors: one end from the first, and now one from the second.
    QTRY_COMPARE_WITH_TIMEOUT(count(Event::ended), 2, 15000);
    QVERIFY(!set_->contains(SERIAL));
}

QTEST_GUILESS_MAIN(TestMirror)
#include "tst_mirror.moc"
