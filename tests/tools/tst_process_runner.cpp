#include "tools/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include "support/TestHost.h"

#ifndef Q_OS_WIN
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

using namespace lumivo;
using namespace std::chrono_literals;
using Outcome = RunResult::Outcome;
using namespace Qt::StringLiterals;

namespace {

const QString FAKE_CHILD = QStringLiteral(LUMIVO_FAKE_CHILD);

RunResult run(const QStringList& arguments, std::chrono::milliseconds timeout = 10s) {
    return run_to_completion(FAKE_CHILD, arguments, timeout);
}

#ifdef Q_OS_LINUX
// Descriptor number -> what it refers to ("pipe:[1234]", a path...), as /proc shows it.
QMap<QString, QString> open_descriptors_of_this_process() {
    QMap<QString, QString> fds;
    const QDir dir(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(dir.filePath(fd)).constData(), target, sizeof target);
        if (n > 0)
            fds.insert(fd, QString::fromLocal8Bit(target, n));
    }
    return fds;
}
#endif

} // namespace

class ProcessRunnerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passes_arguments_as_they_are() {
        const QStringList args{QStringLiteral("two words"), QStringLiteral("$HOME"), QStringLiteral("a;b|c"),
                               QStringLiteral("\"quoted\""), QStringLiteral("*")};
        const RunResult result = run(QStringList{QStringLiteral("print")} + args);
        QCOMPARE(result.outcome, Outcome::Ok);
        QCOMPARE(result.output, args.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    void keeps_standard_error_out_of_the_output() {
        const RunResult result = run({QStringLiteral("both")});
        QCOMPARE(result.outcome, Outcome::Ok);
        QCOMPARE(result.output, QStringLiteral("to stdout\n"));
    }

    void ignores_the_exit_status() {
        const RunResult result =
            run({QStringLiteral("exit"), QStringLiteral("3"), QStringLiteral("said this")});
        QCOMPARE(result.outcome, Outcome::Ok);
        QCOMPARE(result.output, QStringLiteral("said this\n"));
    }

    void inherits_the_environment_unchanged() {
        qputenv("LUMIVO_RUNNER_PROBE",
                QStringLiteral("ünïcode value").toLocal8Bit()); // the system's encoding
        const RunResult result = run({QStringLiteral("env"), QStringLiteral("LUMIVO_RUNNER_PROBE")});
        qunsetenv("LUMIVO_RUNNER_PROBE");
        QCOMPARE(result.outcome, Outcome::Ok);
        QCOMPARE(result.output, QStringLiteral("ünïcode value\n"));
    }

    void reads_output_larger_than_a_pipe_buffer() {
        const RunResult result = run({QStringLiteral("big"), QStringLiteral("1000000")});
        QCOMPARE(result.outcome, Outcome::Ok);
        QCOMPARE(result.output, QString(1000000, QLatin1Char('a')));
    }

    // More standard output than any answer: the child is killed as soon as it has written it, long
    // before its time-out, and the run fails like one that could not be asked.
    void output_limit_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("within");
        const QString limit = QString::number(RUN_OUTPUT_LIMIT_BYTES);
        QTest::newRow("exactly the limit") << QStringList{u"big"_s, limit} << true;
        QTest::newRow("one byte more")
            << QStringList{u"big"_s, QString::number(RUN_OUTPUT_LIMIT_BYTES + 1)} << false;
        QTest::newRow("without end") << QStringList{u"flood"_s} << false;
    }
    void output_limit() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, within);
        const RunResult result = run(arguments, 60s);
        QCOMPARE(result.outcome, within ? Outcome::Ok : Outcome::OutputTooLarge);
        QCOMPARE(result.is_run_failure(), !within);
        QCOMPARE(result.output.size(), within ? RUN_OUTPUT_LIMIT_BYTES : 0);
    }

    void decodes_strictly_data() {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("abc") << true << QStringLiteral("abc");
        QTest::newRow("crlf kept") << QStringLiteral("a\\r\\nb") << true << QStringLiteral("a\r\nb");
        QTest::newRow("empty") << QString() << true << QString();
#ifndef Q_OS_WIN // Windows decodes in its ANSI code page, not UTF-8
        QTest::newRow("utf-8") << QStringLiteral("\\303\\251t\\303\\251") << true << QStringLiteral("été");
        QTest::newRow("four-byte") << QStringLiteral("\\360\\237\\223\\261") << true << QStringLiteral("📱");
        QTest::newRow("invalid byte") << QStringLiteral("ok\\377") << false << QString();
        QTest::newRow("latin-1") << QStringLiteral("caf\\351") << false << QString();
        QTest::newRow("cut sequence at end") << QStringLiteral("ab\\342\\202") << false << QString();
        QTest::newRow("overlong slash") << QStringLiteral("\\300\\257") << false << QString();
        QTest::newRow("encoded surrogate") << QStringLiteral("\\355\\240\\200") << false << QString();
#endif
    }
    void decodes_strictly() {
        QFETCH(QString, printed);
        QFETCH(bool, decodes);
        QFETCH(QString, text);
        const RunResult result = run({QStringLiteral("bytes"), printed});
        QCOMPARE(result.outcome, decodes ? Outcome::Ok : Outcome::DecodeError);
        QCOMPARE(result.output, text);
        QVERIFY(!result.is_run_failure());
    }

    void missing_program_fails_to_start() {
        QTemporaryDir dir;
        const RunResult result = run_to_completion(dir.filePath(QStringLiteral("adb")), {}, 5s);
        QCOMPARE(result.outcome, Outcome::FailedToStart);
        QVERIFY(result.is_run_failure());
    }

    void program_without_execute_permission_fails_to_start() {
        QTemporaryDir dir;
#ifdef Q_OS_WIN
        // Windows has no execute bit: a file that holds no program.
        const QString copy = dir.filePath(QStringLiteral("adb.exe"));
        test::ScopedHost::make_file(copy, "not a program\n");
#else
        const QString copy = dir.filePath(QStringLiteral("adb"));
        QVERIFY(QFile::copy(FAKE_CHILD, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
#endif
        QCOMPARE(run_to_completion(copy, {QStringLiteral("print"), QStringLiteral("x")}, 5s).outcome,
                 Outcome::FailedToStart);
    }

    void empty_program_fails_to_start() {
        QCOMPARE(run_to_completion(QString(), {}, 5s).outcome, Outcome::FailedToStart);
    }

    // The end of the output is not the end of the run: the child must also exit in time.
    void kills_a_child_that_ends_its_output_but_keeps_running() {
        QCOMPARE(run({QStringLiteral("closed")}, 300ms).outcome, Outcome::TimedOut);
    }

    void kills_a_child_that_outlives_the_time_out() {
        const RunResult result = run({QStringLiteral("hang")}, 300ms);
        QCOMPARE(result.outcome, Outcome::TimedOut);
        QVERIFY(result.is_run_failure());
        QVERIFY(result.output.isEmpty());
    }

    // adb may start its server in the background, and the server inherits our pipe. The run is over
    // when adb itself has exited; waiting for the pipe to close would take until the time-out.
    void a_grandchild_holding_the_pipe_does_not_hold_the_run() {
        QTemporaryDir dir;
        const QString pid_file = dir.filePath(QStringLiteral("grandchild.pid"));
        const RunResult result = run({QStringLiteral("grandchild"), pid_file, QStringLiteral("done")}, 20s);
        QFile pid(pid_file);
        if (pid.open(QIODevice::ReadOnly))
            test::kill_process(pid.readAll().trimmed().toLongLong());
        QCOMPARE(result.outcome, Outcome::Ok);
        QCOMPARE(result.output, QStringLiteral("done\n"));
    }

#ifdef Q_OS_LINUX
    void shares_our_standard_input() {
        const RunResult result = run({QStringLiteral("stdin")});
        QCOMPARE(result.outcome, Outcome::Ok);
        // Started without a standard input, the number 0 may hold a close-on-exec descriptor of ours
        // (Qt's event notifier, for one): that one stays with us.
        const int flags = ::fcntl(STDIN_FILENO, F_GETFD);
        const bool given = flags != -1 && (flags & FD_CLOEXEC) == 0;
        QCOMPARE(result.output.trimmed(),
                 given ? QFile::symLinkTarget(QStringLiteral("/proc/self/fd/0")) : QString());
    }

    // Fetches overlap: a run must not hand the pipes of another run (or anything else we opened) to
    // its child, or that child would keep them open after the other run has ended.
    void passes_none_of_our_descriptors_to_the_child() {
        const QMap<QString, QString> inherited = open_descriptors_of_this_process();
        QTemporaryFile file;
        QVERIFY(file.open());
        int pipe_fds[2];
        QVERIFY(::pipe(pipe_fds) == 0); // not close-on-exec, as a careless library might leave it
        const int plain_fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
        QVERIFY(plain_fd >= 0);

        QSet<QString> ours;
        const QMap<QString, QString> now = open_descriptors_of_this_process();
        for (auto it = now.begin(); it != now.end(); ++it)
            if (inherited.value(it.key()) != it.value())
                ours.insert(it.value());
        QVERIFY(ours.size() >= 3);

        const RunResult result = run({QStringLiteral("fds")});
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::close(plain_fd);
        QCOMPARE(result.outcome, Outcome::Ok);
        for (const QString& line : result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString fd = line.section(QLatin1Char(' '), 0, 0);
            const QString target = line.section(QLatin1Char(' '), 1);
            if (fd.toInt() > 2)
                QVERIFY2(!ours.contains(target), qPrintable(line));
        }
    }

    void the_child_starts_with_default_signal_handling() {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous = {};
        ::sigaction(SIGPIPE, &ignore, &previous);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        const RunResult result = run({QStringLiteral("signals")});
        ::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
        ::sigaction(SIGPIPE, &previous, nullptr);
        QCOMPARE(result.outcome, Outcome::Ok);
        const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        bool ok = false;
        QCOMPARE(lines.at(0).section(QLatin1Char('\t'), 1).toULongLong(&ok, 16), 0ULL); // nothing blocked
        QVERIFY(ok);
        // Nothing ignored among the classic signals; glibc's spawn leaves its own two (32, 33) ignored.
        QCOMPARE(lines.at(1).section(QLatin1Char('\t'), 1).toULongLong(&ok, 16) & 0x7fffffffULL, 0ULL);
        QVERIFY(ok);
    }
#endif
};

QTEST_GUILESS_MAIN(ProcessRunnerTest)
#include "tst_process_runner.moc"
