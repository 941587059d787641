// The fuzz target's seeds and a fixed set of their mutations, in every build of the suite (under the
// sanitizers, too): a regression check that the readers stay sound on what no server sends. The
// open-ended search runs on demand through fuzz_adb_stream (libFuzzer).
#include "AdbStreamFuzz.h"
#include "SeedMutations.h"

class TestAdbStreamFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seeds_and_their_mutations() {
        lumivo::fuzz::run_seeds_and_mutations(QStringLiteral(LUMIVO_FUZZ_CORPUS), lumivo::fuzz::adb_stream);
    }
};

QTEST_GUILESS_MAIN(TestAdbStreamFuzz)
#include "tst_adb_stream_fuzz.moc"
