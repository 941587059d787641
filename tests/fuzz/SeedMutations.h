#pragma once

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cstddef>
#include <cstdint>

namespace lumivo::fuzz {

using Target = void (*)(const std::uint8_t* data, std::size_t size);

// Runs a fuzz target on each seed of `corpus` and on a fixed set of its mutations (flipped bytes,
// dropped, repeated and cut runs): the same inputs in every run, in every build of the suite.
inline void run_seeds_and_mutations(const QString& corpus_path, Target target) {
    const QDir corpus(corpus_path);
    const QStringList names = corpus.entryList(QDir::Files);
    QVERIFY(!names.isEmpty());
    QRandomGenerator random(20261215);
    auto run = [target](const QByteArray& input) {
        target(reinterpret_cast<const std::uint8_t*>(input.constData()),
               static_cast<std::size_t>(input.size()));
    };
    for (const QString& name : names) {
        QFile file(corpus.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray seed = file.readAll();
        run(seed);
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
            run(input);
        }
    }
}

} // namespace lumivo::fuzz
