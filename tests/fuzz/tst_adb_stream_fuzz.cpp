// The fuzz target's seeds and a fixed set of their mutations, in every build of the suite (under the
// sanitizers, too): a regression check that the readers stay sound on what no server sends. The
// open-ended search runs on demand through fuzz_adb_stream (libFuzzer).
#include "AdbStreamFuzz.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

class TestAdbStreamFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seeds_and_their_mutations() {
        const QDir corpus(QStringLiteral(LUMIVO_FUZZ_CORPUS));
        const QStringList names = corpus.entryList(QDir::Files);
        QVERIFY(!names.isEmpty());
        QRandomGenerator random(20261215); // the same inputs in every run
        for (const QString& name : names) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray seed = file.readAll();
            lumivo::fuzz::adb_stream(reinterpret_cast<const std::uint8_t*>(seed.constData()),
                                     static_cast<std::size_t>(seed.size()));
            for (int round = 0; round < 2000; ++round) {
                QByteArray input = seed;
                const int edits = 1 + random.bounded(4);
                for (int e = 0; e < edits; ++e) {
                    const int at = input.isEmpty() ? 0 : random.bounded(static_cast<int>(input.size()));
                    switch (random.bounded(4)) {
                    case 0: // flip a byte
                        if (!input.isEmpty())
                            input[at] = static_cast<char>(random.bounded(256));
                        break;
                    case 1: // drop a run
                        input.remove(at, random.bounded(8));
                        break;
                    case 2: // repeat a run
                        input.insert(at, input.mid(at, random.bounded(16)));
                        break;
                    default: // cut short
                        input.truncate(at);
                        break;
                    }
                }
                lumivo::fuzz::adb_stream(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                         static_cast<std::size_t>(input.size()));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestAdbStreamFuzz)
#include "tst_adb_stream_fuzz.moc"
