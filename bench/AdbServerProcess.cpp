#include "AdbServerProcess.h"

#include "BenchProcess.h"
#include "FakeTools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace bench {

namespace {

constexpr int PORT_TIMEOUT_MS = 10000;

// FakeTools' folder, its in-process server stopped: one server answers from it.
QString folder_taken_over(lumivo::test::FakeTools& fake) {
    fake.server().stop();
    return fake.path(QStringLiteral("adb"));
}

} // namespace

AdbServerProcess::AdbServerProcess(lumivo::test::FakeTools& fake)
    : AdbServerProcess(folder_taken_over(fake)) {
    if (port_ != 0)
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port_));
}

AdbServerProcess::AdbServerProcess(const QString& dir) : dir_(dir) {
    // Whatever an in-process server logged is not this server's.
    QFile::remove(dir_ + QStringLiteral("/requests.log"));
    const QString port_file = dir_ + QStringLiteral("/port");
    QFile::remove(port_file);
    pid_ = spawn_quiet({LUMIVO_FAKE_ADB_SERVER, QFile::encodeName(dir_).toStdString(), "0"});
    if (pid_ < 0) {
        std::fprintf(stderr, "cannot start %s\n", LUMIVO_FAKE_ADB_SERVER);
        return;
    }
    // Written whole (by rename) once the server listens.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(port_file) && waited.elapsed() < PORT_TIMEOUT_MS)
        QThread::msleep(5);
    QFile file(port_file);
    bool number = false;
    const uint port = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toUInt(&number) : 0;
    if (!number || port == 0 || port > 0xffff) {
        std::fprintf(stderr, "the fake adb server gave no port in %s\n", qPrintable(port_file));
        return;
    }
    port_ = static_cast<quint16>(port);
}

AdbServerProcess::~AdbServerProcess() {
    if (pid_ > 0)
        stop(pid_);
}

int AdbServerProcess::count_requests(const QByteArray& prefix) const {
    QFile log(dir_ + QStringLiteral("/requests.log"));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = log.readAll();
    int count = 0;
    // Only whole lines: the server may be half-way through appending one.
    for (qsizetype start = 0, end; (end = text.indexOf('\n', start)) >= 0; start = end + 1)
        if (QByteArrayView(text).sliced(start, end - start).startsWith(prefix))
            ++count;
    return count;
}

} // namespace bench
