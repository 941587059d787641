// What streaming an APK costs: a file of FILE_MIB (sparse, so that the disk never sets the pace) installed
// by ApkInstall onto the fake adb server, which runs in a process of its own as a real server does, and
// the same bytes sent over the same services by the plainest QTcpSocket copy (1 MiB writes while less
// than 4 MiB waits, no progress, no checks). Both end at the same receiver, which hashes what arrives:
// the figures compare the senders, not the wire. Five rounds of each, each going first in turn; medians.
//
//   install_mib_s, plain_mib_s   throughput, MiB/s
//   install_time_ratio           our time / the plain copy's
//   install_rss_growth_mib       how far this process's peak resident size rose during our installs
//   plain_rss_growth_mib         the same for the plain copy
//
// With "bundle", ours installs an .apks holding that APK (stored, as bundletool keeps its splits),
// streamed out of the archive into a session after the device's questions; the plain copy sends the APK
// file itself, and the figures are named bundle_… in place of install_….
//
// Usage: lumivo_bench_install [FILE_MIB] [apk|bundle]   (200 and apk by default)
#include "BenchProcess.h"
#include "FakeAdbServer.h"
#include "Figures.h"
#include "core/adb/AdbProtocol.h"
#include "core/install/ApkInstall.h"
#include "core/install/InstallProtocol.h"
#include "support/ApkBuilder.h"
#include "support/PeakMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <string>

#include <unistd.h>

#include <zip.h>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

constexpr int ROUNDS = 5;
const QString SERIAL = u"BENCH"_s;

// Seconds an install of `file` by ApkInstall took; negative when it failed.
double run_ours(quint16 port, const QString& file) {
    ApkInstall install(port, SERIAL, {file});
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&install, &ApkInstall::finished, &loop, [&](const InstallResult& result) {
        ok = result.success;
        if (!ok)
            std::fprintf(stderr, "install failed: %s\n", qPrintable(result.message));
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    install.start();
    loop.exec();
    return ok ? clock.nsecsElapsed() / 1e9 : -1;
}

// The same bytes over the same services, as plainly as a QTcpSocket sends them.
double run_plain(quint16 port, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QTcpSocket socket;
    QEventLoop loop;
    QByteArray received;
    int okays = 0;
    const auto pump = [&] {
        while (okays == 2 && !file.atEnd() && socket.bytesToWrite() < 4 * 1024 * 1024)
            socket.write(file.read(1024 * 1024));
    };
    QObject::connect(&socket, &QTcpSocket::connected, &loop,
                     [&] { socket.write(*encode_request("host:transport:" + SERIAL.toUtf8())); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        received += socket.readAll();
        while (okays < 2 && received.startsWith("OKAY")) {
            received.remove(0, 4);
            if (++okays == 1)
                socket.write(*encode_request(single_install_service(InstallRoute::cmd, file.size())));
            else
                pump();
        }
    });
    QObject::connect(&socket, &QTcpSocket::bytesWritten, &loop, pump);
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!received.startsWith("Success")) {
        std::fprintf(stderr, "plain copy failed: %s\n", received.constData());
        return -1;
    }
    return seconds;
}

// Writes `items` (name, file) stored into a new archive at `path`, the files read by libzip as it
// writes, so that nothing of their size passes through memory; the manifest, when given, goes first.
bool write_stored(const QString& path, const QByteArray& manifest,
                  const QList<std::pair<QString, QString>>& items) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    if (!manifest.isEmpty()) {
        zip_source_t* source =
            zip_source_buffer(archive, manifest.constData(), zip_uint64_t(manifest.size()), 0);
        zip_file_add(archive, "AndroidManifest.xml", source, 0);
    }
    for (const auto& [name, file] : items) {
        zip_source_t* source = zip_source_file(archive, QFile::encodeName(file).constData(), 0, -1);
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, 0);
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    return zip_close(archive) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 200;
    const bool bundle = argc > 2 && std::string(argv[2]) == "bundle";
    QTemporaryDir server_dir, files;
    if (!server_dir.isValid() || !files.isValid() || mib <= 0)
        return 2;

    const QString apk = files.filePath(u"bench.apk"_s);
    {
        QFile f(apk);
        if (!f.open(QIODevice::WriteOnly) || f.write("PK\x03\x04", 4) != 4 || !f.resize(mib * 1024 * 1024))
            return 1;
    }
    QString ours_file = apk;
    if (bundle) {
        // A real APK of about the same size (a manifest and the sparse file as its payload), in an .apks.
        const QString payload = files.filePath(u"payload.bin"_s), base = files.filePath(u"base.apk"_s);
        ours_file = files.filePath(u"bench.apks"_s);
        if (!QFile::rename(apk, payload) ||
            !write_stored(base, lumivo::test::binary_manifest({}), {{u"classes.dex"_s, payload}}) ||
            !write_stored(ours_file, {}, {{u"splits/base-master.apk"_s, base}}) || !QFile::remove(payload) ||
            !QFile::rename(base, apk))
            return 1;
    }
    {
        QFile listing(server_dir.filePath(u"devices_-l"_s));
        if (!listing.open(QIODevice::WriteOnly) ||
            listing.write(test::FakeAdbServer::devices_output(SERIAL.toUtf8() + " device\n")) < 0)
            return 1;
    }
    const pid_t server = bench::spawn_quiet({LUMIVO_FAKE_ADB_SERVER, server_dir.path().toStdString(), "0"});
    if (server < 0)
        return 1;
    quint16 port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
        QFile port_file(server_dir.filePath(u"port"_s));
        if (port_file.open(QIODevice::ReadOnly))
            port = static_cast<quint16>(port_file.readAll().toUInt());
        if (port == 0)
            usleep(50'000);
    }
    if (port == 0) {
        std::fputs("the fake adb server did not start\n", stderr);
        bench::stop(server);
        return 1;
    }

    std::vector<double> ours, plain, ours_growth, plain_growth;
    lumivo::test::PeakMemory memory;
    for (int round = 0; round < ROUNDS; ++round) {
        // Each goes first in turn, so that neither always meets a cold cache or a warm one.
        double p = 0, o = 0;
        for (int turn = 0; turn < 2; ++turn) {
            memory.reset();
            if ((round + turn) % 2 == 0) {
                p = run_plain(port, apk);
                plain_growth.push_back(memory.growth() / 1048576.0);
            } else {
                o = run_ours(port, ours_file);
                ours_growth.push_back(memory.growth() / 1048576.0);
            }
        }
        if (p < 0 || o < 0) {
            bench::stop(server);
            return 1;
        }
        plain.push_back(p);
        ours.push_back(o);
        std::fprintf(stderr, "round %d: ours %.2f s, plain %.2f s\n", round + 1, o, p);
    }
    bench::stop(server);

    const double ours_s = bench::median(ours), plain_s = bench::median(plain);
    const std::string ours_name = bundle ? "bundle" : "install",
                      plain_name = bundle ? "bundle_plain" : "plain";
    bench::print_figure((ours_name + "_mib_s").c_str(), mib / ours_s);
    bench::print_figure((plain_name + "_mib_s").c_str(), mib / plain_s);
    bench::print_figure((ours_name + "_time_ratio").c_str(), ours_s / plain_s);
    bench::print_figure((ours_name + "_rss_growth_mib").c_str(), bench::median(ours_growth));
    bench::print_figure((plain_name + "_rss_growth_mib").c_str(), bench::median(plain_growth));
    return 0;
}
