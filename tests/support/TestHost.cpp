#include "support/TestHost.h"

#include "concurrency/Workers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

namespace lumivo::test {

ScopedHost::ScopedHost(const QString& system) : previous_(host()) {
    QDir(dir_.path()).mkdir(QStringLiteral("res"));
    set_host(Host{system, dir_.path() + QStringLiteral("/res")});
}

ScopedHost::~ScopedHost() {
    set_host(previous_);
}

QString ScopedHost::make_file(const QString& path, const QByteArray& content, int mode) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot create %s", qPrintable(path));
    f.write(content);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
    return path;
}

QString ScopedHost::make_dir(const QString& path) {
    QDir().mkpath(path);
    return path;
}

bool drain_workers(int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (running_workers() > 0 && t.elapsed() < timeout_ms)
        QTest::qWait(20);
    QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return running_workers() == 0;
}

} // namespace lumivo::test
