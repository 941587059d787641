#include "support/PeakMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace lumivo::test {

namespace {

// A size field of /proc/self/status ("VmRSS:", "VmHWM:"), in bytes; -1 when it cannot be read.
qint64 status_field(const QByteArray& name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

bool PeakMemory::reset() {
    // Writing 5 to clear_refs sets the peak back to the present resident size.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return false;
    clear.close();
    base_ = status_field("VmRSS:");
    return base_ > 0;
}

qint64 PeakMemory::growth() const {
    return status_field("VmHWM:") - base_;
}

} // namespace lumivo::test
