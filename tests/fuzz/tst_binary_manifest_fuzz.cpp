// The manifest fuzz target's seeds (manifests compiled by aapt) and a fixed set of their mutations, in
// every build of the suite: a regression check that the reader stays sound on what no APK holds. The
// open-ended search runs on demand through fuzz_binary_manifest (libFuzzer).
#include "ManifestFuzz.h"
#include "SeedMutations.h"

class TestBinaryManifestFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seeds_and_their_mutations() {
        lumivo::fuzz::run_seeds_and_mutations(QStringLiteral(LUMIVO_FUZZ_CORPUS),
                                              lumivo::fuzz::binary_manifest);
    }
};

QTEST_GUILESS_MAIN(TestBinaryManifestFuzz)
#include "tst_binary_manifest_fuzz.moc"
