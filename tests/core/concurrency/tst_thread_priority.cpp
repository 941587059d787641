/*
 * Checks how thread priority travels from a background worker to the work and the processes it
 * starts. A worker must run lowered, while work passed to run_at_normal_priority() and children
 * started through spawn_child() must not. Each probe runs on another thread and leaves its finding
 * in a shared atomic, which the test reads after wait_for_workers() has returned. On Linux the
 * children's priority is read from /proc.
 */
#include "core/concurrency/ThreadPriority.h"
#include "core/concurrency/Workers.h"
#include "support/TestHost.h"

#include <QTest>

#include <atomic>
#include <memory>

#ifdef Q_OS_LINUX
#include <QFile>

#include "core/tools/PosixSpawn.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program; it must stand outside the namespaces to
// mean the C library's variable.
extern char** environ;
#endif

using namespace lumivo;

namespace {

#ifdef Q_OS_LINUX
// A child that waits to be ended, started straight from the calling thread.
pid_t start_sleeper() {
    // Arrays and not literals, because argv takes pointers to non-const char.
    char program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {program, seconds, nullptr};
    pid_t pid = -1;
    return ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// The same child, started the way the program starts adb and scrcpy.
pid_t start_sleeper_as_the_program_does() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    SpawnRequest request;
    request.argv = {QByteArrayLiteral("/bin/sleep"), QByteArrayLiteral("30")};
    // Both outputs share one descriptor, which this process closes once the child has been
    // started.
    request.standard_output = null;
    request.standard_error = null;
    const SpawnResult started = spawn_child(request);
    ::close(null);
    return started.pid;
}

// Its nice value as the kernel reports it (field 19 of its stat).
int nice_of_process(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -100;
    const QByteArray text = stat.readAll();
    // The command name, in parentheses, may hold spaces: count fields after its closing one.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // The split starts at field 3, so field 19 has index 19 - 3 = 16. -100 lies outside the nice
    // range of -20 to 19 and so marks a failed read.
    return fields.size() > 16 ? fields[16].toInt() : -100;
}

// Waiting after the kill reaps the child, so no zombie is left behind.
void end(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
#endif

} // namespace

class TestThreadPriority : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { test::drain_workers(); }

    void the_ui_thread_is_not_lowered() { QVERIFY(!current_thread_priority_is_lowered()); }

    void a_worker_runs_below_the_ui_thread() {
        // -1 means the worker never stored anything; shared ownership keeps the atomic alive
        // should the test return before the worker.
        auto lowered = std::make_shared<std::atomic<int>>(-1);
        start_worker([lowered] { lowered->store(current_thread_priority_is_lowered() ? 1 : 0); });
        QVERIFY(wait_for_workers(10000));
        QCOMPARE(lowered->load(), 1);
    }

    void work_a_worker_hands_on_runs_at_normal_priority() {
        auto lowered = std::make_shared<std::atomic<int>>(-1);
        start_worker([lowered] {
            run_at_normal_priority(
                [lowered] { lowered->store(current_thread_priority_is_lowered() ? 1 : 0); });
        });
        QVERIFY(wait_for_workers(10000));
        QCOMPARE(lowered->load(), 0);
    }

    void a_child_a_worker_starts_runs_at_normal_priority() {
#ifndef Q_OS_LINUX
        QSKIP("Only Linux hands a thread's priority on to the processes it starts");
#else
        auto inherited = std::make_shared<std::atomic<int>>(-100);
        auto handed_over = std::make_shared<std::atomic<int>>(-100);
        start_worker([inherited, handed_over] {
            const pid_t direct = start_sleeper();
            inherited->store(nice_of_process(direct));
            end(direct);
            const pid_t normal = start_sleeper_as_the_program_does();
            handed_over->store(nice_of_process(normal));
            end(normal);
        });
        QVERIFY(wait_for_workers(10000));
        const int own = nice_of_process(::getpid());
        QCOMPARE(handed_over->load(), own);
        // A higher nice value means a lower priority. This child shows that the inheritance
        // exists, without which the equality above would prove nothing.
        QVERIFY2(inherited->load() > own, "a child started by the worker itself takes its nice value");
#endif
    }
};

QTEST_MAIN(TestThreadPriority)
#include "tst_thread_priority.moc"
