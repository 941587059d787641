#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <vector>

namespace lumivo::test {

// An APK as far as anything before the package manager can tell: the ZIP signature, then bytes that
// differ with `seed`, so that a file arriving in the wrong place or order shows in its hash.
inline QString make_apk(const QString& path, qint64 size, quint32 seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QRandomGenerator random(seed);
    std::vector<quint32> words(16 * 1024);
    qint64 written = 0;
    while (written < size) {
        random.fillRange(words.data(), qsizetype(words.size()));
        QByteArray chunk(reinterpret_cast<const char*>(words.data()),
                         qsizetype(words.size() * sizeof(quint32)));
        chunk.truncate(std::min<qint64>(chunk.size(), size - written));
        if (written == 0)
            chunk.replace(0, std::min<qsizetype>(4, chunk.size()), QByteArray("PK\x03\x04", 4));
        written += file.write(chunk);
    }
    return path;
}

inline QByteArray sha256_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace lumivo::test
