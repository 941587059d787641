#include "support/TestHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#endif

namespace lumivo::test {

ScopedHost::ScopedHost(const QString& system) : previous_(host()) {
    QDir(dir_.path()).mkdir(QStringLiteral("res"));
    QString res = dir_.path() + QStringLiteral("/res");
#ifdef Q_OS_WIN
    if (system == WINDOWS)
        res = QDir::toNativeSeparators(res); // as the program's own host has it
#endif
    set_host(Host{system, res});
    // A Linux host also finds its tools on PATH: it is given a folder of its own there, so that it
    // finds only what a test puts there, never this machine's adb (an unset PATH would not do: the
    // look-up then takes the system's default). Other hosts never look there, and a Windows build
    // keeps its PATH, which its own DLLs and fonts are found through.
#ifndef Q_OS_WIN
    if (system == QStringLiteral("Linux")) {
        changed_path_ = true;
        had_path_ = qEnvironmentVariableIsSet("PATH");
        previous_path_ = qgetenv("PATH");
        QDir(dir_.path()).mkdir(QStringLiteral("bin"));
        qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(dir_.path() + QStringLiteral("/bin"))));
    }
#endif
}

ScopedHost::~ScopedHost() {
    if (changed_path_ && had_path_)
        qputenv("PATH", previous_path_);
    else if (changed_path_)
        qunsetenv("PATH");
    set_host(previous_);
}

ScopedPath::ScopedPath(const QStringList& dirs)
    : had_(qEnvironmentVariableIsSet("PATH")), previous_(qgetenv("PATH")) {
    QStringList native;
    for (const QString& dir : dirs)
        native << QDir::toNativeSeparators(dir);
    qputenv("PATH", QFile::encodeName(native.join(QDir::listSeparator())));
}

ScopedPath::~ScopedPath() {
    if (had_)
        qputenv("PATH", previous_);
    else
        qunsetenv("PATH");
}

QString make_program(const QString& dir, const QString& name, int mode) {
#ifdef Q_OS_WIN
    return ScopedHost::make_file(dir + QLatin1Char('/') + name + QStringLiteral(".exe"), {}, mode);
#else
    return ScopedHost::make_file(dir + QLatin1Char('/') + name, {}, mode);
#endif
}

QString ScopedHost::make_file(const QString& path, const QByteArray& content, int mode) {
    if (write_file_at(path, content).isEmpty())
        qFatal("cannot create %s", qPrintable(path));
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
    return path;
}

QString ScopedHost::make_dir(const QString& path) {
    QDir().mkpath(path);
    return path;
}

QString write_file_at(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

bool process_is_gone(qint64 pid) {
#ifdef Q_OS_WIN
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return true;
    const bool exited = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return exited;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == -1;
#endif
}

qint64 wait_for_pid_file(const QString& path, int timeout_ms) {
    qint64 pid = -1;
    // Windows may refuse to open the file for a moment after it has been renamed into place.
    const bool found = QTest::qWaitFor(
        [&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                pid = file.readAll().trimmed().toLongLong();
            return pid > 0;
        },
        timeout_ms);
    return found ? pid : -1;
}

void kill_process(qint64 pid) {
#ifdef Q_OS_WIN
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

bool running_under_wine() {
#ifdef Q_OS_WIN
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

QString file_identity(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(canonical).toLower();
#else
    return canonical;
#endif
}

} // namespace lumivo::test
