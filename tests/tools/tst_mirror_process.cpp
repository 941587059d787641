#include "support/PeakMemory.h"
#include "tools/MirrorProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace lumivo;
using namespace std::chrono_literals;

namespace {

QString fixture(const QString& name) {
    return QStringLiteral(LUMIVO_FIXTURES_DIR "/scrcpy/") + name;
}

Environment with_plan(const QString& plan) {
    Environment env = current_environment();
    env.insert(u"FAKE_SCRCPY_PLAN"_qs, plan);
    return env;
}

std::shared_ptr<MirrorProcess> start_plan(const QString& plan, const QStringList& extra_args = {}) {
    return MirrorProcess::start(QStringList{fixture(u"fake_scrcpy.py"_qs)} + extra_args, with_plan(plan), 0);
}

// Reads a process's output on a thread of its own, as the launch worker does, so that the test can
// wait for lines with a time-out and ask the process things meanwhile.
class Reader {
public:
    explicit Reader(std::shared_ptr<MirrorProcess> process)
        : process_(std::move(process)), thread_([this] { run(); }) {}
    ~Reader() {
        if (!ended())
            process_->request_termination();
        if (!wait_for_end(5000))
            ::kill(static_cast<pid_t>(process_->pid()), SIGKILL);
        thread_.join();
    }

    std::optional<QString> next(int timeout_ms = 15000) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                          [this] { return !lines_.empty() || ended_; });
        if (lines_.empty())
            return std::nullopt;
        QString line = lines_.front();
        lines_.pop_front();
        return line;
    }
    bool wait_for_end(int timeout_ms = 15000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return ended_; });
    }
    bool ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    QStringList rest() {
        QStringList all;
        wait_for_end();
        while (auto line = next(0))
            all << *line;
        return all;
    }

private:
    void run() {
        while (auto line = process_->read_line()) {
            std::lock_guard lock(mutex_);
            lines_.push_back(*line);
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    std::shared_ptr<MirrorProcess> process_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QString> lines_;
    bool ended_ = false;
    std::thread thread_;
};

QJsonObject dump_of(const QStringList& args, const Environment& env) {
    Environment plan_env = env;
    plan_env.insert(u"FAKE_SCRCPY_PLAN"_qs, u"[{\"dump\": 1}]"_qs);
    auto process = MirrorProcess::start(QStringList{fixture(u"fake_scrcpy.py"_qs)} + args, plan_env, 0);
    Reader reader(process);
    const auto line = reader.next();
    reader.wait_for_end();
    process->wait_for_exit();
    return line ? QJsonDocument::fromJson(line->toUtf8()).object() : QJsonObject();
}

QString start_error(const QStringList& args) {
    try {
        MirrorProcess::start(args, current_environment(), 0);
    } catch (const ProcessStartError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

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

} // namespace

class TestMirrorProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_arrive_while_the_process_runs();
    void output_is_not_rewritten_by_the_terminal();
    void unflushed_output_arrives_before_the_end();
    void arguments_arrive_exactly();
    void environment_is_exactly_the_map();
    void program_that_cannot_start_data();
    void program_that_cannot_start();
    void a_line_without_end_is_cut_and_memory_stays_small();
    void terminate_ends_a_process_that_obeys();
    void terminate_only_asks();
    void exit_is_seen_while_a_grandchild_holds_the_output();
    void no_descriptor_of_ours_reaches_the_child();
    void signal_mask_and_ignored_signals_are_reset();
};

void TestMirrorProcess::lines_arrive_while_the_process_runs() {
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
    process->wait_for_exit();
    QVERIFY(process->has_exited());
    QVERIFY(!process->request_termination());
}

void TestMirrorProcess::output_is_not_rewritten_by_the_terminal() {
    // A terminal in its normal mode writes "\n" as "\r\n": "a\r\n" would then end in an extra empty line.
    auto process = start_plan(uR"([{"out": "a\r\nb\rc\n\u00e9t\u00e9\nlast"}])"_qs);
    Reader reader(process);
    QCOMPARE(reader.rest(), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"\u00e9t\u00e9"_qs, u"last"_qs}));
    process->wait_for_exit();
}

void TestMirrorProcess::unflushed_output_arrives_before_the_end() {
    // Through a pipe the line would wait in the child's buffer for the whole minute it sleeps.
    auto process = MirrorProcess::start({fixture(u"buffered_install.py"_qs)}, current_environment(), 0);
    Reader reader(process);
    QCOMPARE(reader.next(), std::optional<QString>(u"INFO: Installing app-debug.apk..."_qs));
    QVERIFY(!process->has_exited());
    QVERIFY(process->request_termination());
    QVERIFY(reader.wait_for_end());
    process->wait_for_exit();
}

void TestMirrorProcess::arguments_arrive_exactly() {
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

void TestMirrorProcess::environment_is_exactly_the_map() {
    qputenv("LUMIVO_NOT_IN_THE_MAP", "inherited");
    Environment env = current_environment();
    env.remove(u"LUMIVO_NOT_IN_THE_MAP"_qs);
    env.insert(u"LUMIVO_IN_THE_MAP"_qs, u"a value = with \"everything\" \u00e9"_qs);
    const QJsonObject child_env = dump_of({}, env).value(u"env"_qs).toObject();
    qunsetenv("LUMIVO_NOT_IN_THE_MAP");
    QCOMPARE(child_env.value(u"LUMIVO_IN_THE_MAP"_qs).toString(), u"a value = with \"everything\" \u00e9"_qs);
    QVERIFY(!child_env.contains(u"LUMIVO_NOT_IN_THE_MAP"_qs));

    // A small map is the child's whole environment (Python adds LC_CTYPE under the C locale).
    const Environment small{{u"PATH"_qs, u"/usr/bin:/bin"_qs}, {u"ONLY"_qs, u"this"_qs}};
    QJsonObject only = dump_of({}, small).value(u"env"_qs).toObject();
    only.remove(u"LC_CTYPE"_qs);
    only.remove(u"FAKE_SCRCPY_PLAN"_qs);
    QCOMPARE(only.toVariantMap(), (QVariantMap{{u"PATH"_qs, u"/usr/bin:/bin"_qs}, {u"ONLY"_qs, u"this"_qs}}));
}

void TestMirrorProcess::program_that_cannot_start_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << u"missing"_qs << u"No such file or directory"_qs;
    QTest::newRow("not executable") << u"not executable"_qs << u"Permission denied"_qs;
    QTest::newRow("a directory") << u"directory"_qs << u"Permission denied"_qs;
}

void TestMirrorProcess::program_that_cannot_start() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString program = dir.filePath(u"scrcpy"_qs);
    if (kind == u"not executable"_qs) {
        QVERIFY(QFile::copy(fixture(u"fake_scrcpy.py"_qs), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
    } else if (kind == u"directory"_qs) {
        program = dir.path();
    }
    const QString message = start_error({program, u"-s"_qs, u"serial"_qs});
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.contains(program), qPrintable(message));
}

// 16 MiB without a line end: the first 64 KiB of it is a line, the rest is dropped up to the line
// end, and the next line arrives as usual.
void TestMirrorProcess::a_line_without_end_is_cut_and_memory_stays_small() {
    constexpr qint64 WRITTEN = 16 * 1024 * 1024;
    test::PeakMemory memory;
    QVERIFY(memory.reset());
    auto process =
        start_plan(QStringLiteral(R"([{"repeat": ["a", %1]}, {"out": "\nSuccess\n"}])").arg(WRITTEN));
    Reader reader(process);
    const QStringList lines = reader.rest();
    process->wait_for_exit();
    QCOMPARE(lines, (QStringList{QString(LineSplitter::MAX_LINE_BYTES, u'a'), u"Success"_qs}));
    QVERIFY2(memory.growth() < WRITTEN / 2, qPrintable(QString::number(memory.growth())));
}

void TestMirrorProcess::terminate_ends_a_process_that_obeys() {
    auto process = start_plan(uR"([{"out": "ready\n"}, {"hold": 1}])"_qs);
    Reader reader(process);
    QCOMPARE(reader.next(), std::optional<QString>(u"ready"_qs));
    QVERIFY(!process->has_exited());
    process->terminate();
    QVERIFY(reader.wait_for_end());
    process->wait_for_exit();
    QVERIFY(process->has_exited());
    QVERIFY(!process->request_termination());
}

void TestMirrorProcess::terminate_only_asks() {
    auto process = start_plan(uR"([{"trap_term": 1}, {"out": "ready\n"}, {"hold": 1}])"_qs);
    Reader reader(process);
    QCOMPARE(reader.next(), std::optional<QString>(u"ready"_qs));
    QVERIFY(process->request_termination());
    QCOMPARE(reader.next(), std::optional<QString>(u"term ignored"_qs));
    QVERIFY(!process->has_exited());
    ::kill(static_cast<pid_t>(process->pid()), SIGKILL);
    QVERIFY(reader.wait_for_end());
    process->wait_for_exit();
    QVERIFY(process->has_exited());
}

void TestMirrorProcess::exit_is_seen_while_a_grandchild_holds_the_output() {
    auto process = MirrorProcess::start({fixture(u"orphan_output.sh"_qs)}, current_environment(), 0);
    Reader reader(process);
    const auto first = reader.next();
    QVERIFY(first && first->startsWith(u"grandchild "_qs));
    const pid_t grandchild = first->mid(11).toInt();
    QVERIFY(grandchild > 0);
    auto kill_grandchild = qScopeGuard([grandchild] { ::kill(grandchild, SIGKILL); });

    QTRY_VERIFY_WITH_TIMEOUT(process->has_exited(), 15000);
    QVERIFY(!reader.ended());                 // the grandchild still holds the output: the reader blocks
    QVERIFY(!process->request_termination()); // exited, not yet reaped: nothing to signal

    ::kill(grandchild, SIGKILL);
    QVERIFY(reader.wait_for_end());
    process->wait_for_exit();
    QVERIFY(process->has_exited());
    QVERIFY(!process->request_termination()); // reaped: its pid may belong to anybody now
    process->terminate();
}

void TestMirrorProcess::no_descriptor_of_ours_reaches_the_child() {
    // A descriptor opened without close-on-exec, as a careless library might: it must not leak either.
    QTemporaryDir dir;
    const QString marker = dir.filePath(u"marker"_qs);
    QFile(marker).open(QIODevice::WriteOnly);
    const int leaky = ::open(QFile::encodeName(marker).constData(), O_RDONLY);
    QVERIFY(leaky > 2);
    auto close_leaky = qScopeGuard([leaky] { ::close(leaky); });

    auto process = MirrorProcess::start({fixture(u"list_fds.py"_qs)}, current_environment(), 0);
    Reader reader(process);
    const QStringList lines = reader.rest();
    process->wait_for_exit();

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

void TestMirrorProcess::signal_mask_and_ignored_signals_are_reset() {
    // Both survive exec: a child started from a thread that blocks or ignores a signal would too.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
    const auto old_usr2 = std::signal(SIGUSR2, SIG_IGN);
    std::shared_ptr<MirrorProcess> process;
    try {
        process = MirrorProcess::start({fixture(u"signal_state.sh"_qs)}, current_environment(), 0);
    } catch (...) {
    }
    std::signal(SIGUSR2, old_usr2);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    QVERIFY(process);

    Reader reader(process);
    const QStringList lines = reader.rest();
    process->wait_for_exit();
    QCOMPARE(signal_mask(lines, u"SigBlk"_qs) & bit(SIGUSR1), quint64(0));
    QCOMPARE(signal_mask(lines, u"SigIgn"_qs) & bit(SIGUSR2), quint64(0));
}

QTEST_GUILESS_MAIN(TestMirrorProcess)
#include "tst_mirror_process.moc"
