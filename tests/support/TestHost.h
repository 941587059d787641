#pragma once

#include "core/tools/Host.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace lumivo::test {

// A temporary resource directory and a host of the given system, set as the host in force for the
// life of this object; the previous host comes back afterwards.
class ScopedHost {
public:
    explicit ScopedHost(const QString& system);
    ~ScopedHost();

    QString script_dir() const { return host().script_dir; }
    // The path of `parts` under the resource directory, joined with the host's separator.
    QString path(const QStringList& parts) const { return host().join(QStringList{script_dir()} + parts); }
    // Creates a file or directory at an absolute path; with the Windows separators on this machine,
    // that is one oddly named entry, which is just what the look-ups then find.
    static QString make_file(const QString& path, const QByteArray& content = {}, int mode = 0644);
    static QString make_dir(const QString& path);

private:
    QTemporaryDir dir_;
    Host previous_;
    bool changed_path_ = false;
    bool had_path_ = false;
    QByteArray previous_path_;
};

// PATH names `dirs` alone for the life of this object, so that a look-up sees what the test put there
// and never the machine's own adb. An unset PATH would not do: Qt then searches the system's default.
class ScopedPath {
public:
    explicit ScopedPath(const QStringList& dirs);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    bool had_;
    QByteArray previous_;
};

// A program named `name` in `dir`, as a PATH look-up on the machine that runs the test finds it.
QString make_program(const QString& dir, const QString& name, int mode = 0755);

// Writes `bytes` to `path`, making its folders on the way; the path, or an empty string when the file
// could not be written whole.
QString write_file_at(const QString& path, const QByteArray& bytes);

// True when no process `pid` runs any more (on POSIX: none exists, so it was reaped too).
bool process_is_gone(qint64 pid);

// The process id that a fake tool wrote to `path` (its "pid_to" step), once the file is there and
// readable; -1 when it is not within `timeout_ms`.
qint64 wait_for_pid_file(const QString& path, int timeout_ms = 15000);

// Ends process `pid` at once (SIGKILL, TerminateProcess); a test's last resort.
void kill_process(qint64 pid);

// The same string for two names of one file: symbolic links resolved, and on Windows without case
// and with either separator.
QString file_identity(const QString& path);

// True in a Windows build that runs under Wine, where some system calls answer less than Windows's do.
bool running_under_wine();

} // namespace lumivo::test
