#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace lumivo::test {
class FakeTools;
}

namespace bench {

// The fake adb server in a process of its own (the standalone fake_adb_server), serving FakeTools'
// folder in place of FakeTools' in-process server. A real adb server is another process: in ours,
// its answers, its listing poll and its request log would run on the window's event loop and count
// as the window's stalls and CPU. ANDROID_ADB_SERVER_PORT names it from construction on, so that a
// window made afterwards talks to it; FakeTools puts the variable back when it goes.
class AdbServerProcess {
public:
    explicit AdbServerProcess(lumivo::test::FakeTools& fake);
    // Serves the fake server's folder `dir` (see FakeAdbServer); ANDROID_ADB_SERVER_PORT is left alone.
    explicit AdbServerProcess(const QString& dir);
    ~AdbServerProcess();
    AdbServerProcess(const AdbServerProcess&) = delete;
    AdbServerProcess& operator=(const AdbServerProcess&) = delete;

    // False when the server did not start or did not say its port.
    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // Requests the server has logged so far whose text starts with `prefix` ("shell", "host:devices-l").
    int count_requests(const QByteArray& prefix) const;

private:
    QString dir_;
    pid_t pid_ = -1;
    quint16 port_ = 0;
};

} // namespace bench
