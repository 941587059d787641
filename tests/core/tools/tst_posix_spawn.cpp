// What every child we start on macOS and Linux gets from spawn_child(), seen from the two places that
// start children with an output of ours (the mirror) and from the helper itself, which also starts
// the adb server.
#include "core/tools/JobProcess.h"
#include "core/tools/PosixSpawn.h"
#include "core/tools/ToolEnvironment.h"
#include "core/tools/UniqueFd.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumivo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// One of the ways a child starts; it returns the lines the child printed.
using CallSite = std::function<QStringList(const QString& program)>;
Q_DECLARE_METATYPE(CallSite)

namespace {

QString fixture(const QString& name) {
    return QStringLiteral(LUMIVO_FIXTURES_DIR "/scrcpy/") + name;
}

// What a descriptor of ours refers to, as /proc shows it ("pipe:[1234]", a path...); empty when closed.
QString target_of(int fd) {
    char target[4096];
    const ssize_t n =
        ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
    return n > 0 ? QString::fromLocal8Bit(target, n) : QString();
}

// What the child's descriptor 0 should be: the standard input we were given, or nothing when we were
// started without one and the number went to a close-on-exec descriptor of our own.
QString given_standard_input() {
    const int flags = ::fcntl(STDIN_FILENO, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) == 0 ? target_of(STDIN_FILENO) : QString();
}

// The lines a program prints, started as a mirror starts.
QStringList through_the_mirror(const QString& program) {
    auto process = JobProcess::start({{program}, current_environment()});
    QStringList lines;
    QObject::connect(process.get(), &JobProcess::line_read, process.get(),
                     [&lines](const QString& line) { lines << line; });
    // A time-out shows as lines missing, which the caller compares.
    (void)QTest::qWaitFor([&process] { return process->is_finished(); }, 15000);
    return lines;
}

// The lines a program prints on its standard output, started by the helper alone; `error` becomes
// its standard error.
QStringList through_the_helper(const QString& program, int error = -1) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    SpawnRequest request;
    request.argv = {QFile::encodeName(program)};
    request.standard_output = write_end.get();
    request.standard_error = error < 0 ? write_end.get() : error;
    const SpawnResult started = spawn_child(request);
    write_end.reset();
    if (started.error != 0)
        return {u"spawn failed"_s};
    QByteArray output;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(read_end.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            output.append(buffer, n);
    ::waitpid(started.pid, nullptr, 0);
    return QString::fromLocal8Bit(output).split(u'\n', Qt::SkipEmptyParts);
}

void add_call_sites() {
    QTest::addColumn<CallSite>("start");
    QTest::newRow("mirror") << CallSite(through_the_mirror);
    QTest::newRow("helper") << CallSite([](const QString& program) { return through_the_helper(program); });
}

quint64 signal_set(const QStringList& status_lines, const QString& name) {
    for (const QString& line : status_lines)
        if (line.startsWith(name + u':'))
            return line.mid(name.size() + 1).trimmed().toULongLong(nullptr, 16);
    return ~quint64(0);
}

// "fd target" lines -> target by descriptor.
QMap<int, QString> descriptors(const QStringList& lines) {
    QMap<int, QString> open;
    for (const QString& line : lines)
        open.insert(line.section(u' ', 0, 0).toInt(), line.section(u' ', 1));
    return open;
}

// Puts `replacement` in place of descriptor 0 for as long as it lives.
class ReplacedStandardInput {
public:
    explicit ReplacedStandardInput(int replacement) : saved_(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) {
        ::dup3(replacement, STDIN_FILENO, (::fcntl(replacement, F_GETFD) & FD_CLOEXEC) ? O_CLOEXEC : 0);
    }
    ~ReplacedStandardInput() {
        if (saved_.valid())
            ::dup2(saved_.get(), STDIN_FILENO);
        else
            ::close(STDIN_FILENO);
    }
    ReplacedStandardInput(const ReplacedStandardInput&) = delete;
    ReplacedStandardInput& operator=(const ReplacedStandardInput&) = delete;

private:
    UniqueFd saved_;
};

} // namespace

class TestPosixSpawn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signals_start_from_their_defaults_data() { add_call_sites(); }
    // The mask of the thread that starts a child and the signals we ignore both survive exec.
    void signals_start_from_their_defaults() {
        QFETCH(CallSite, start);
        // Every classic signal that can be blocked or ignored, except SIGCHLD: ignoring that one
        // would have the system reap our children behind our back.
        sigset_t all;
        sigfillset(&all);
        sigset_t old_mask;
        ::pthread_sigmask(SIG_BLOCK, &all, &old_mask);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous[32] = {};
        quint64 ignored = 0;
        for (int signal = 1; signal < 32; ++signal) {
            if (signal == SIGKILL || signal == SIGSTOP || signal == SIGCHLD)
                continue;
            if (::sigaction(signal, &ignore, &previous[signal]) == 0)
                ignored |= quint64(1) << (signal - 1);
        }
        const QStringList lines = start(fixture(u"signal_state.sh"_s));
        for (int signal = 1; signal < 32; ++signal)
            if (ignored & (quint64(1) << (signal - 1)))
                ::sigaction(signal, &previous[signal], nullptr);
        ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

        QVERIFY2(ignored != 0, "nothing could be ignored");
        QCOMPARE(signal_set(lines, u"SigBlk"_s), quint64(0));
        QCOMPARE(signal_set(lines, u"SigIgn"_s) & ignored, quint64(0));
    }

    void only_the_standard_descriptors_reach_the_child_data() { add_call_sites(); }
    // Our standard input is shared; descriptors above 2 never are, even one opened without close-on-exec.
    void only_the_standard_descriptors_reach_the_child() {
        QFETCH(CallSite, start);
        QTemporaryDir dir;
        const QString marker = dir.filePath(u"marker"_s);
        QFile(marker).open(QIODevice::WriteOnly);
        UniqueFd leaky(::open(QFile::encodeName(marker).constData(), O_RDONLY));
        QVERIFY(leaky.get() > 2);

        const QStringList lines = start(fixture(u"list_fds.py"_s));
        const QMap<int, QString> open = descriptors(lines);
        QVERIFY2(open.contains(1) && open.contains(2), qPrintable(lines.join(u'\n')));
        QVERIFY2(open.lastKey() <= 2, qPrintable(lines.join(u'\n')));
        QCOMPARE(open.value(0), given_standard_input());
    }

    void standard_input_is_shared_only_when_it_was_given_data() {
        QTest::addColumn<bool>("close_on_exec");
        QTest::newRow("inheritable") << false;
        QTest::newRow("close-on-exec") << true;
    }
    // A descriptor 0 that is close-on-exec is one of ours that took a free number, not an input we
    // were given: it stays with us.
    void standard_input_is_shared_only_when_it_was_given() {
        QFETCH(bool, close_on_exec);
        QTemporaryDir dir;
        const QString input = dir.filePath(u"input"_s);
        QFile(input).open(QIODevice::WriteOnly);
        UniqueFd file(
            ::open(QFile::encodeName(input).constData(), O_RDONLY | (close_on_exec ? O_CLOEXEC : 0)));
        QVERIFY(file.valid());
        QMap<int, QString> open;
        {
            ReplacedStandardInput replaced(file.get());
            open = descriptors(through_the_helper(fixture(u"list_fds.py"_s)));
        }
        QVERIFY(open.contains(1));
        QCOMPARE(open.value(0), close_on_exec ? QString() : input);
    }

    // The child's descriptors are set one after another; a source that is itself one of the
    // standard numbers must not be overwritten on the way.
    void a_standard_descriptor_can_be_a_source() {
        const QMap<int, QString> open =
            descriptors(through_the_helper(fixture(u"list_fds.py"_s), STDOUT_FILENO));
        QVERIFY(open.value(1).startsWith(u"pipe:"_s));
        QCOMPARE(open.value(2), target_of(STDOUT_FILENO));
        QVERIFY(open.value(2) != open.value(1));
    }

    void a_missing_program_is_an_error() {
        QTemporaryDir dir;
        SpawnRequest request;
        request.argv = {QFile::encodeName(dir.filePath(u"missing"_s))};
        request.standard_output = STDERR_FILENO;
        request.standard_error = STDERR_FILENO;
        const SpawnResult result = spawn_child(request);
        QCOMPARE(result.error, ENOENT);
        QCOMPARE(result.pid, pid_t(-1));
    }
};

QTEST_GUILESS_MAIN(TestPosixSpawn)
#include "tst_posix_spawn.moc"
