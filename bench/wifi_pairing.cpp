// lumivo_bench_wifi ROUNDS SECONDS: phones over Wi-Fi against the fake adb server in a process of its
// own, with the program's own timings (the nearby list twice a second).
//   - from a phone's pairing service appearing (the QR scanned) to "Connected to …", ROUNDS times;
//   - the requests a minute of a server followed by the monitor's tick, SECONDS without the Wi-Fi part
//     and SECONDS with it present and its dialog closed: the same, and no mDNS question at all.
#include "AdbServerProcess.h"
#include "Figures.h"
#include "core/devices/DeviceMonitor.h"
#include "core/wifi/WifiLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

void put(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QSaveFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        qFatal("cannot write %s", qPrintable(name));
}

// Requests a minute while the monitor ticks as the controller makes it, with or without the Wi-Fi part.
double requests_per_minute(bench::AdbServerProcess& server, int seconds, bool with_wifi) {
    lumivo::DeviceMonitor monitor(server.port());
    std::unique_ptr<lumivo::WifiLink> wifi;
    if (with_wifi) {
        wifi = std::make_unique<lumivo::WifiLink>(server.port());
        QObject::connect(&monitor, &lumivo::DeviceMonitor::devices_changed, wifi.get(),
                         &lumivo::WifiLink::take_devices);
    }
    monitor.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &monitor, &lumivo::DeviceMonitor::tick);
    tick.start(2000);
    QTest::qWait(1000); // the first list and the stream
    const int before = server.count_requests("");
    QTest::qWait(seconds * 1000);
    return (server.count_requests("") - before) * 60.0 / seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    QTemporaryDir dir;
    put(dir, QStringLiteral("devices_-l"), "List of devices attached\n");
    bench::AdbServerProcess server(dir.path());
    if (!server.ok()) {
        std::fputs("lumivo_bench_wifi: the fake adb server did not start\n", stderr);
        return 1;
    }

    std::vector<double> connected_ms;
    {
        lumivo::DeviceMonitor monitor(server.port());
        lumivo::WifiLink wifi(server.port());
        QObject::connect(&monitor, &lumivo::DeviceMonitor::devices_changed, &wifi,
                         &lumivo::WifiLink::take_devices);
        monitor.start();
        for (int round = 0; round < rounds; ++round) {
            const QByteArray guid = "adb-BENCH" + QByteArray::number(round) + "-AbCd";
            const QByteArray address = "10.0.0." + QByteArray::number(10 + round) + ":37000";
            const lumivo::QrPairing qr = lumivo::make_qr_pairing();
            put(dir, QStringLiteral("pairing_") + QString::fromLatin1(address).replace(u':', u'_'),
                qr.password.toUtf8() + ' ' + guid);
            put(dir, QStringLiteral("paired_") + QString::fromLatin1(guid),
                "product:p model:Bench_" + QByteArray::number(round) + " device:d");
            put(dir, QStringLiteral("mdns-services"), {});
            wifi.pair_by_qr(qr);
            if (!QTest::qWaitFor(
                    [&] { return wifi.progress().stage == lumivo::WifiProgress::Stage::waiting_for_phone; },
                    5000))
                qFatal("the pairing did not start");
            QTest::qWait(300); // the scan happens at any moment between two looks at the list
            QElapsedTimer clock;
            clock.start();
            put(dir, QStringLiteral("mdns-services"),
                qr.name.toUtf8() + "\t_adb-tls-pairing._tcp\t" + address + "\n");
            if (!QTest::qWaitFor(
                    [&] { return wifi.progress().stage == lumivo::WifiProgress::Stage::connected; }, 10000))
                qFatal("round %d: no connection (%s)", round, qPrintable(wifi.progress().text));
            connected_ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            wifi.cancel();
        }
    }
    bench::print_figure("wifi_qr_connected_ms_median", bench::median(connected_ms));
    bench::print_figure("wifi_qr_connected_ms_max",
                        *std::max_element(connected_ms.begin(), connected_ms.end()));

    put(dir, QStringLiteral("devices_-l"),
        "List of devices attached\nR58M device usb:1-1 model:P transport_id:1\n");
    const double without = requests_per_minute(server, seconds, false);
    const int mdns_before = server.count_requests("host:mdns");
    const double with = requests_per_minute(server, seconds, true);
    bench::print_figure("wifi_closed_requests_per_min_without", without);
    bench::print_figure("wifi_closed_requests_per_min_with", with);
    bench::print_figure("wifi_closed_mdns_requests", server.count_requests("host:mdns") - mdns_before);
    return 0;
}
