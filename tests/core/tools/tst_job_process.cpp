#include "core/tools/JobProcess.h"
#include "core/tools/ToolEnvironment.h"
#include "support/PeakMemory.h"
#include "support/TestHost.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <deque>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace lumivo;
using namespace std::chrono_literals;

namespace {

#ifndef Q_OS_WIN
QString fixture(const QString& name) {
    return QStringLiteral(LUMIVO_FIXTURES_DIR "/scrcpy/") + name;
}
#endif

const QString FAKE_SCRCPY = QStringLiteral(LUMIVO_FAKE_SCRCPY);

Environment with_plan(const QString& plan) {
    Environment env = current_environment();
    env.insert(u"FAKE_SCRCPY_PLAN"_qs, plan);
    return env;
}

std::unique_ptr<JobProcess> start_plan(const QString& plan, const QStringList& extra_args = {}) {
    return JobProcess::start({QStringList{FAKE_SCRCPY} + extra_args, with_plan(plan)});
}

// Collects a process's output as the event loop delivers it, so that a test can wait for lines with a
// time-out and ask the process things meanwhile.
class Reader {
public:
    explicit Reader(const std::unique_ptr<JobProcess>& process) : process_(process.get()) {
        QObject::connect(process_, &JobProcess::line_read, process_,
                         [this](const QString& line) { lines_.push_back(line); });
    }
    ~Reader() {
        if (!ended())
            process_->request_termination();
        if (!wait_for_end(5000))
            test::kill_process(process_->pid());
        wait_for_end(5000);
    }

    std::optional<QString> next(int timeout_ms = 15000) {
        // A time-out shows as no line.
        (void)QTest::qWaitFor([this] { return !lines_.empty() || ended(); }, timeout_ms);
        if (lines_.empty())
            return std::nullopt;
        QString line = lines_.front();
        lines_.pop_front();
        return line;
    }
    bool wait_for_end(int timeout_ms = 15000) {
        return QTest::qWaitFor([this] { return ended(); }, timeout_ms);
    }
    bool ended() const { return process_->is_finished(); }
    QStringList rest() {
        QStringList all;
        wait_for_end();
        while (auto line = next(0))
            all << *line;
        return all;
    }

private:
    JobProcess* process_;
    std::deque<QString> lines_;
};

QJsonObject dump_of(const QStringList& args, const Environment& env) {
    Environment plan_env = env;
    plan_env.insert(u"FAKE_SCRCPY_PLAN"_qs, u"[{\"dump\": 1}]"_qs);
    auto process = JobProcess::start({QStringList{FAKE_SCRCPY} + args, plan_env});
    Reader reader(process);
    const auto line = reader.next();
    reader.wait_for_end();
    return line ? QJsonDocument::fromJson(line->toUtf8()).object() : QJsonObject();
}

QString start_error(const QStringList& args) {
    try {
        JobProcess::start({args, current_environment()});
    } catch (const ProcessStartError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

#ifndef Q_OS_WIN
quint64 signal_mask(const QStringList& status_lines, const QString& name) {
    for (const QString& line : status_lines) {
        if (line.startsWith(name + u':'))
            return line.mid(name.size() + 1).trimmed().toULongLong(nullptr, 16);
    }
    return ~quint64(0);
}

quint64 bit(int signal_number) {
    return quint64(1) << (signal_number - 1);
}
#endif

} // namespace

class TestJobProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_arrive_while_the_process_runs();
    void output_is_not_rewritten_on_its_way();
    void arguments_arrive_exactly();
    void environment_is_exactly_the_map();
    void without_an_environment_the_child_has_ours();
    void program_that_cannot_start_data();
    void program_that_cannot_start();
    void a_line_without_end_is_cut_and_memory_stays_small();
    void terminate_ends_a_process_that_obeys();
    void exit_is_seen_while_a_grandchild_holds_the_output();
    void terminate_ends_what_the_child_started();
#ifdef Q_OS_WIN
    void no_handle_of_ours_reaches_the_child();
    void the_child_sees_one_path_with_the_tools_first();
#else
    void unflushed_output_arrives_before_the_end();
    void terminate_only_asks();
    void no_descriptor_of_ours_reaches_the_child();
    void signal_mask_and_ignored_signals_are_reset();
#endif
};

void TestJobProcess::lines_arrive_while_the_process_runs() {
    QTemporaryDir dir;
    const QString go = dir.filePath(u"go"_qs);
    auto process =
        start_plan(QStringLiteral(R"([{"out": "first\n"}, {"wait": "%1"}, {"out": "second\n"}])").arg(go));
    Reader reader(process);
    QCOMPARE(reader.next(), std::optional<QString>(u"first"_qs));
    QVERIFY(!process->has_exited());
    QFile(go).open(QIODevice::WriteOnly);
    QCOMPARE(reader.next(), std::optional<QString>(u"second"_qs));
    QVERIFY(reader.wait_for_end());
    QCOMPARE(reader.next(0), std::nullopt);
    QVERIFY(reader.wait_for_end());
    QVERIFY(process->has_exited());
    QVERIFY(!process->request_termination());
}

void TestJobProcess::output_is_not_rewritten_on_its_way() {
    // A terminal in its normal mode writes "\n" as "\r\n": "a\r\n" would then end in an extra empty line.
#ifdef Q_OS_WIN
    // The ANSI code page, whatever it is, keeps ASCII as it is.
    auto process = start_plan(uR"([{"out": "a\r\nb\rc\n\nlast"}])"_qs);
    const QStringList expected{u"a"_qs, u"b"_qs, u"c"_qs, QString(), u"last"_qs};
#else
    auto process = start_plan(uR"([{"out": "a\r\nb\rc\n\u00e9t\u00e9\nlast"}])"_qs);
    const QStringList expected{u"a"_qs, u"b"_qs, u"c"_qs, u"\u00e9t\u00e9"_qs, u"last"_qs};
#endif
    Reader reader(process);
    QCOMPARE(reader.rest(), expected);
    QVERIFY(reader.wait_for_end());
}

void TestJobProcess::arguments_arrive_exactly() {
    const QStringList args{u"-s"_qs,
                           u"serial with spaces \"double\" 'single' \\back"_qs,
                           u"--window-title"_qs,
                           u"Mirror: $(touch /tmp/lumivo-pwned); rm -rf ~ `id` & | > *"_qs,
                           QString(),
                           u"\u00fcn\u00efc\u00f6d\u00e9 \U0001F4F1"_qs};
    const QJsonObject dump = dump_of(args, current_environment());
    QCOMPARE(dump.value(u"argv"_qs).toVariant().toStringList(), args);
    QVERIFY(!QFile::exists(u"/tmp/lumivo-pwned"_qs));
}

void TestJobProcess::environment_is_exactly_the_map() {
    qputenv("LUMIVO_NOT_IN_THE_MAP", "inherited");
    Environment env = current_environment();
    env.remove(u"LUMIVO_NOT_IN_THE_MAP"_qs);
    env.insert(u"LUMIVO_IN_THE_MAP"_qs, u"a value = with \"everything\" \u00e9"_qs);
    const QJsonObject child_env = dump_of({}, env).value(u"env"_qs).toObject();
    qunsetenv("LUMIVO_NOT_IN_THE_MAP");
    QCOMPARE(child_env.value(u"LUMIVO_IN_THE_MAP"_qs).toString(), u"a value = with \"everything\" \u00e9"_qs);
    QVERIFY(!child_env.contains(u"LUMIVO_NOT_IN_THE_MAP"_qs));

    // A small map is the child's whole environment.
    const Environment small{{u"PATH"_qs, u"/usr/bin:/bin"_qs}, {u"ONLY"_qs, u"this"_qs}};
    QJsonObject only = dump_of({}, small).value(u"env"_qs).toObject();
    only.remove(u"FAKE_SCRCPY_PLAN"_qs);
#ifdef Q_OS_WIN
    // Wine adds its own variables to every process it starts; Windows does not.
    for (const QString& name : only.keys()) {
        if (name.startsWith(u"WINE"_qs) || name == u"SystemDrive"_qs || name == u"SystemRoot"_qs)
            only.remove(name);
    }
#endif
    QCOMPARE(only.toVariantMap(), (QVariantMap{{u"PATH"_qs, u"/usr/bin:/bin"_qs}, {u"ONLY"_qs, u"this"_qs}}));
}

void TestJobProcess::without_an_environment_the_child_has_ours() {
    qputenv("LUMIVO_OURS", "inherited");
    qputenv("FAKE_SCRCPY_PLAN", R"([{"dump": 1}])");
    auto unset = qScopeGuard([] {
        qunsetenv("LUMIVO_OURS");
        qunsetenv("FAKE_SCRCPY_PLAN");
    });
    auto process = JobProcess::start({{FAKE_SCRCPY}, std::nullopt});
    Reader reader(process);
    const std::optional<QString> line = reader.next();
    QVERIFY(line);
    const QJsonObject env = QJsonDocument::fromJson(line->toUtf8()).object().value(u"env"_qs).toObject();
    QCOMPARE(env.value(u"LUMIVO_OURS"_qs).toString(), u"inherited"_qs);
}

void TestJobProcess::program_that_cannot_start_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
#ifdef Q_OS_WIN
    // The system's words; Wine's differ from Windows's, so only their presence is checked.
    QTest::newRow("missing") << u"missing"_qs << QString();
    QTest::newRow("not a program") << u"not executable"_qs << QString();
    QTest::newRow("a directory") << u"directory"_qs << QString();
#else
    QTest::newRow("missing") << u"missing"_qs << u"No such file or directory"_qs;
    QTest::newRow("not executable") << u"not executable"_qs << u"Permission denied"_qs;
    QTest::newRow("a directory") << u"directory"_qs << u"Permission denied"_qs;
#endif
}

void TestJobProcess::program_that_cannot_start() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
#ifdef Q_OS_WIN
    QString program = dir.filePath(u"scrcpy.exe"_qs);
    if (kind == u"not executable"_qs) // Windows has no execute bit: a file that holds no program
        test::ScopedHost::make_file(program, "not a program\n");
#else
    QString program = dir.filePath(u"scrcpy"_qs);
    if (kind == u"not executable"_qs) {
        QVERIFY(QFile::copy(FAKE_SCRCPY, program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
    }
#endif
    if (kind == u"directory"_qs)
        program = dir.path();
    const QString message = start_error({program, u"-s"_qs, u"serial"_qs});
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.startsWith(u"Cannot start "_qs + program + u": "_qs), qPrintable(message));
    QVERIFY2(message.size() > program.size() + 15, qPrintable(message));
}

// 16 MiB without a line end: the first 64 KiB of it is a line, the rest is dropped up to the line
// end, and the next line arrives as usual.
void TestJobProcess::a_line_without_end_is_cut_and_memory_stays_small() {
    constexpr qint64 WRITTEN = 16 * 1024 * 1024;
    test::PeakMemory memory;
    // Only Linux keeps a peak that can be started anew; elsewhere the lines alone are checked.
    const bool measured = memory.reset();
    auto process =
        start_plan(QStringLiteral(R"([{"repeat": ["a", %1]}, {"out": "\nSuccess\n"}])").arg(WRITTEN));
    Reader reader(process);
    const QStringList lines = reader.rest();
    QVERIFY(reader.wait_for_end());
    QCOMPARE(lines, (QStringList{QString(LineSplitter::MAX_LINE_BYTES, u'a'), u"Success"_qs}));
    if (measured)
        QVERIFY2(memory.growth() < WRITTEN / 2, qPrintable(QString::number(memory.growth())));
}

void TestJobProcess::terminate_ends_a_process_that_obeys() {
    auto process = start_plan(uR"([{"out": "ready\n"}, {"hold": 1}])"_qs);
    Reader reader(process);
    QCOMPARE(reader.next(), std::optional<QString>(u"ready"_qs));
    QVERIFY(!process->has_exited());
    process->request_termination();
    QVERIFY(reader.wait_for_end());
    QVERIFY(process->has_exited());
    QVERIFY(!process->request_termination());
}

void TestJobProcess::exit_is_seen_while_a_grandchild_holds_the_output() {
    QTemporaryDir dir;
    const QString pid_file = dir.filePath(u"orphan"_qs);
    auto process = start_plan(QStringLiteral(R"([{"orphan": "%1"}])").arg(pid_file));
    Reader reader(process);
    const qint64 grandchild = test::wait_for_pid_file(pid_file);
    QVERIFY(grandchild > 0);
    auto kill_grandchild = qScopeGuard([grandchild] { test::kill_process(grandchild); });

    QTRY_VERIFY_WITH_TIMEOUT(process->has_exited(), 15000);
    QVERIFY(!reader.ended()); // the grandchild still holds the output
    QVERIFY(!reader.wait_for_end(200));
    QVERIFY(!process->request_termination()); // exited: the request reaches what it left behind alone
    QVERIFY(reader.wait_for_end());
    QVERIFY(process->has_exited());
    QVERIFY(!process->request_termination()); // reaped: its pid may belong to anybody now
}

void TestJobProcess::terminate_ends_what_the_child_started() {
    // scrcpy may start helpers that share its output; stopping the mirror ends them too (its process
    // group, its job), so the output always comes to its end.
    QTemporaryDir dir;
    const QString pid_file = dir.filePath(u"orphan"_qs);
    auto process =
        start_plan(QStringLiteral(R"([{"orphan": "%1"}, {"out": "ready\n"}, {"hold": 1}])").arg(pid_file));
    Reader reader(process);
    QCOMPARE(reader.next(), std::optional<QString>(u"ready"_qs));
    const qint64 grandchild = test::wait_for_pid_file(pid_file);
    QVERIFY(grandchild > 0);
    auto kill_grandchild = qScopeGuard([grandchild] { test::kill_process(grandchild); });

    QVERIFY(process->request_termination());
    QVERIFY(reader.wait_for_end());
    QTRY_VERIFY_WITH_TIMEOUT(test::process_is_gone(grandchild), 15000);
}

#ifdef Q_OS_WIN
void TestJobProcess::no_handle_of_ours_reaches_the_child() {
    // An inheritable pipe of ours, as a careless library might leave: the child must not get it.
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    QVERIFY(::CreatePipe(&read_end, &write_end, &inheritable, 0));
    auto close_read_end = qScopeGuard([read_end] { ::CloseHandle(read_end); });

    auto process = start_plan(uR"([{"out": "ready\n"}, {"hold": 1}])"_qs);
    Reader reader(process);
    QCOMPARE(reader.next(), std::optional<QString>(u"ready"_qs));
    // With our write end closed, the pipe is broken unless the running child holds a copy.
    ::CloseHandle(write_end);
    DWORD available = 0;
    const BOOL peeked = ::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
    QVERIFY(!peeked);
    QCOMPARE(::GetLastError(), DWORD(ERROR_BROKEN_PIPE));
    QVERIFY(process->request_termination());
    QVERIFY(reader.wait_for_end());
}

void TestJobProcess::the_child_sees_one_path_with_the_tools_first() {
    // Windows compares variable names without case ("Path", "PATH"); the child must get one of them.
    test::ScopedHost host(WINDOWS);
    Environment base = current_environment();
    base.insert(u"pAtH"_qs, u"C:\\second"_qs); // a second spelling, as a hand-made environment may have
    const QString tools = host.path({u"tools"_qs, u"windows"_qs, u"scrcpy"_qs});
    const Environment env = build_env(tools + u"\\adb.exe"_qs, tools + u"\\scrcpy.exe"_qs, base);
    const QJsonObject child_env = dump_of({}, env).value(u"env"_qs).toObject();
    QStringList paths;
    for (const QString& name : child_env.keys())
        if (name.compare(u"PATH"_qs, Qt::CaseInsensitive) == 0)
            paths << name;
    QCOMPARE(paths.size(), 1);
    QVERIFY2(child_env.value(paths.first()).toString().startsWith(tools + u';' + tools + u';'),
             qPrintable(child_env.value(paths.first()).toString()));
    QCOMPARE(child_env.value(u"ADB"_qs).toString(), tools + u"\\adb.exe"_qs);
}
#endif

#ifndef Q_OS_WIN
void TestJobProcess::unflushed_output_arrives_before_the_end() {
    // Through a pipe the line would wait in the child's buffer for the whole minute it sleeps.
    auto process = JobProcess::start({{fixture(u"buffered_install.py"_qs)}, current_environment()});
    Reader reader(process);
    QCOMPARE(reader.next(), std::optional<QString>(u"INFO: Installing app-debug.apk..."_qs));
    QVERIFY(!process->has_exited());
    QVERIFY(process->request_termination());
    QVERIFY(reader.wait_for_end());
}

void TestJobProcess::terminate_only_asks() {
    auto process = start_plan(uR"([{"trap_term": 1}, {"out": "ready\n"}, {"hold": 1}])"_qs);
    Reader reader(process);
    QCOMPARE(reader.next(), std::optional<QString>(u"ready"_qs));
    QVERIFY(process->request_termination());
    // A child built with ThreadSanitizer runs its handler only when the sanitizer lets it, and under
    // load one signal in a few dozen was seen never to reach it: a quiet child is asked again.
    std::optional<QString> answer = reader.next(3000);
    for (int asked = 1; !answer && asked < 5; ++asked) {
        QVERIFY(process->request_termination());
        answer = reader.next(3000);
    }
    QCOMPARE(answer, std::optional<QString>(u"term ignored"_qs));
    QVERIFY(!process->has_exited());
    ::kill(static_cast<pid_t>(process->pid()), SIGKILL);
    QVERIFY(reader.wait_for_end());
    QVERIFY(process->has_exited());
}

void TestJobProcess::no_descriptor_of_ours_reaches_the_child() {
    // A descriptor opened without close-on-exec, as a careless library might: it must not leak either.
    QTemporaryDir dir;
    const QString marker = dir.filePath(u"marker"_qs);
    QFile(marker).open(QIODevice::WriteOnly);
    const int leaky = ::open(QFile::encodeName(marker).constData(), O_RDONLY);
    QVERIFY(leaky > 2);
    auto close_leaky = qScopeGuard([leaky] { ::close(leaky); });

    auto process = JobProcess::start({{fixture(u"list_fds.py"_qs)}, current_environment()});
    Reader reader(process);
    const QStringList lines = reader.rest();
    QVERIFY(reader.wait_for_end());

    QMap<int, QString> open;
    for (const QString& line : lines)
        open.insert(line.section(u' ', 0, 0).toInt(), line.section(u' ', 1));
    QVERIFY2(open.size() >= 2, qPrintable(lines.join(u'\n')));
    for (auto it = open.cbegin(); it != open.cend(); ++it)
        QVERIFY2(it.key() <= 2 && it.value() != marker, qPrintable(lines.join(u'\n')));
    // Standard output and standard error are one terminal.
    QVERIFY2(open.value(1).startsWith(u"/dev/pts/"_qs), qPrintable(lines.join(u'\n')));
    QCOMPARE(open.value(2), open.value(1));
}

void TestJobProcess::signal_mask_and_ignored_signals_are_reset() {
    // Both survive exec: a child started from a thread that blocks or ignores a signal would too.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
    const auto old_usr2 = std::signal(SIGUSR2, SIG_IGN);
    std::unique_ptr<JobProcess> process;
    try {
        process = JobProcess::start({{fixture(u"signal_state.sh"_qs)}, current_environment()});
    } catch (...) {
    }
    std::signal(SIGUSR2, old_usr2);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    QVERIFY(process);

    Reader reader(process);
    const QStringList lines = reader.rest();
    QVERIFY(reader.wait_for_end());
    QCOMPARE(signal_mask(lines, u"SigBlk"_qs) & bit(SIGUSR1), quint64(0));
    QCOMPARE(signal_mask(lines, u"SigIgn"_qs) & bit(SIGUSR2), quint64(0));
}
#endif

QTEST_GUILESS_MAIN(TestJobProcess)
#include "tst_job_process.moc"
