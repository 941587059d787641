// The archive fuzz target's seeds (small archives: stored and deflated entries, the zip64 end records,
// records that share one body, an APK stored in a bundle) and a fixed set of their mutations, in every
// build of the suite: a regression check that the reader stays sound on what no archive holds. The
// open-ended search runs on demand through fuzz_zip_archive (libFuzzer).
#include "SeedMutations.h"
#include "ZipFuzz.h"

class TestZipArchiveFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seeds_and_their_mutations() {
        lumivo::fuzz::run_seeds_and_mutations(QStringLiteral(LUMIVO_FUZZ_CORPUS), lumivo::fuzz::zip_archive);
    }
};

QTEST_GUILESS_MAIN(TestZipArchiveFuzz)
#include "tst_zip_archive_fuzz.moc"
