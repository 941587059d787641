#include "core/adb/AdbServerOwner.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

#include <unistd.h>

namespace lumivo {

namespace {

QByteArray link_target(const QByteArray& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

// The socket inodes listening on `port` on a loopback or any address, from /proc/net/tcp or tcp6:
// "sl local_address rem_address st ... inode", the address and port in hex, state 0A for LISTEN.
QSet<QByteArray> listening_inodes(const QString& table, quint16 port) {
    static const QSet<QByteArray> addresses{"0100007F", "00000000", "00000000000000000000000001000000",
                                            "00000000000000000000000000000000"};
    QSet<QByteArray> inodes;
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return inodes;
    file.readLine(); // heading
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 10 || fields[3] != "0A")
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        bool ok = false;
        if (local.size() == 2 && local[1].toUInt(&ok, 16) == port && ok && addresses.contains(local[0]))
            inodes.insert(fields[9]);
    }
    return inodes;
}

} // namespace

std::optional<QString> adb_server_owner(quint16 port) {
    QSet<QByteArray> sockets;
    for (const QString& table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")})
        for (const QByteArray& inode : listening_inodes(table, port))
            sockets.insert("socket:[" + inode + "]");
    if (sockets.isEmpty())
        return std::nullopt;
    // Looked for among processes named adb first: the server is one, and reading every process's
    // descriptors takes a few milliseconds per hundred processes.
    QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::stable_partition(processes.begin(), processes.end(), [](const QString& pid) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        return comm.open(QIODevice::ReadOnly) && comm.readLine().trimmed() == "adb";
    });
    for (const QString& pid : std::as_const(processes)) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        const QByteArray fd_dir = "/proc/" + pid.toLatin1() + "/fd";
        for (const QString& fd :
             QDir(QString::fromLatin1(fd_dir)).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (!sockets.contains(link_target(fd_dir + '/' + fd.toLatin1())))
                continue;
            QByteArray program = link_target("/proc/" + pid.toLatin1() + "/exe");
            if (program.endsWith(" (deleted)"))
                return std::nullopt; // replaced since it started: no longer the program that runs
            if (program.isEmpty())
                return std::nullopt;
            return QFile::decodeName(program);
        }
    }
    return std::nullopt;
}

} // namespace lumivo
