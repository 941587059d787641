// What a hostile archive costs the window when it is dropped: the files of a drop are read in the turn
// of the loop that takes the drop (plan_installs, as the controller calls it), so that turn's CPU time is
// the figure; and how much of this process's memory stays held once the reading is over.
//
//   overlap: an .apks of about 1 MB whose 50 central directory records all point at one deflated APK
//            of 60 MiB (libzip accepts records that share one body; each would be inflated again)
//   million: an archive whose central directory lists 1,000,000 entries (zip64 end records)
//   most:    an .apk of 65,535 empty entries, the most an APK may hold: read whole (then refused, as it
//            has no manifest); what the largest archive still read costs
//
//   archive_overlap_turn_cpu_ms, archive_million_turn_cpu_ms   the most CPU time of the drop's turn
//   archive_overlap_held_mib, archive_million_held_mib         resident size after, less before
//   archive_overlap_peak_mib, archive_million_peak_mib         peak resident size during, less before
//   archive_most_turn_cpu_ms, archive_most_held_mib               the same for the 65,535 entries
//
// Five rounds each; the files are written first, outside the measure.
// Usage: lumivo_bench_archives [ROUNDS]   (5 by default)
#include "Figures.h"
#include "core/install/InstallGrouping.h"
#include "support/ApkBuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <malloc.h>

#include <cstdio>
#include <ctime>
#include <vector>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// VmRSS or VmHWM of this process, MiB.
double status_mib(const char* field) {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

void reset_peak() {
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// An APK of about 60 MiB that deflates about 65 to 1: runs of zeros between short random pieces.
QByteArray compressible_apk() {
    QByteArray dex(60 << 20, '\0');
    QRandomGenerator random(33);
    for (qsizetype at = 0; at + 1024 <= dex.size(); at += 65536)
        for (qsizetype i = 0; i < 1024; ++i)
            dex[at + i] = char(random.bounded(256));
    return test::zip_bytes({{u"AndroidManifest.xml"_s, test::binary_manifest({})}, {u"classes.dex"_s, dex}});
}

// One deflated entry, then its central directory record repeated under 50 names of one length.
QByteArray overlapping_bundle() {
    const QByteArray one = test::zip_bytes({{u"base.apk"_s, compressible_apk()}});
    const qsizetype end = one.lastIndexOf("PK\x05\x06");
    const quint32 directory_at = qFromLittleEndian<quint32>(one.constData() + end + 16);
    const QByteArray record = one.mid(directory_at, end - directory_at);
    QByteArray out = one.left(directory_at);
    for (int i = 0; i < 50; ++i) {
        QByteArray copy = record;
        if (i > 0)
            copy.replace(46, 8, "sp" + QByteArray::number(i).rightJustified(2, '0') + ".apk");
        out += copy;
    }
    QByteArray tail = one.mid(end);
    qToLittleEndian<quint16>(50, tail.data() + 8);
    qToLittleEndian<quint16>(50, tail.data() + 10);
    qToLittleEndian<quint32>(quint32(record.size() * 50), tail.data() + 12);
    return out + tail;
}

struct Figures {
    double turn_cpu_ms = 0;
    double held_mib = 0;
    double peak_mib = 0;
};

Figures measure(const QString& file, int rounds) {
    Figures figures;
    std::vector<double> held;
    for (int round = 0; round < rounds; ++round) {
        malloc_trim(0);
        const double before = status_mib("VmRSS:");
        reset_peak();
        const double cpu = thread_cpu_ms();
        const InstallPlan plan = plan_installs({file});
        figures.turn_cpu_ms = std::max(figures.turn_cpu_ms, thread_cpu_ms() - cpu);
        if (round == 0)
            std::fprintf(stderr, "%s: %s\n", qPrintable(file.section(u'/', -1)),
                         plan.ok() ? "accepted" : qPrintable(plan.refusal));
        figures.peak_mib = std::max(figures.peak_mib, status_mib("VmHWM:") - before);
        malloc_trim(0);
        held.push_back(status_mib("VmRSS:") - before);
    }
    figures.held_mib = bench::median(held);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    QTemporaryDir dir;
    const QString overlap = dir.filePath(u"overlap.apks"_s);
    const QString million = dir.filePath(u"million.apks"_s);
    {
        QFile file(overlap);
        if (!file.open(QIODevice::WriteOnly) || file.write(overlapping_bundle()) < 0)
            return 1;
    }
    const QString most = dir.filePath(u"most.apk"_s);
    if (!test::write_many_entries_zip(million, 1000000) || !test::write_many_entries_zip(most, 65535))
        return 1;
    std::fprintf(stderr, "overlap.apks: %lld bytes, million.apks: %lld bytes\n",
                 static_cast<long long>(QFile(overlap).size()),
                 static_cast<long long>(QFile(million).size()));
    const Figures overlapping = measure(overlap, rounds);
    bench::print_figure("archive_overlap_turn_cpu_ms", overlapping.turn_cpu_ms);
    bench::print_figure("archive_overlap_held_mib", overlapping.held_mib);
    bench::print_figure("archive_overlap_peak_mib", overlapping.peak_mib);
    const Figures many = measure(million, rounds);
    bench::print_figure("archive_million_turn_cpu_ms", many.turn_cpu_ms);
    bench::print_figure("archive_million_held_mib", many.held_mib);
    bench::print_figure("archive_million_peak_mib", many.peak_mib);
    const Figures largest = measure(most, rounds);
    bench::print_figure("archive_most_turn_cpu_ms", largest.turn_cpu_ms);
    bench::print_figure("archive_most_held_mib", largest.held_mib);
    return 0;
}
