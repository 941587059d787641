// lumivo_bench_wifi ROUNDS SECONDS: phones over Wi-Fi against the fake adb server in a process of its
// own, with the program's own timings (the nearby list twice a second).
//   - from a phone's pairing service appearing (the QR scanned) to "Connected to …", ROUNDS times;
//   - the requests a minute of a server followed by the monitor's tick, SECONDS without the Wi-Fi part
//     and SECONDS with it present and its dialog closed: the same, and no mDNS question at all;
//   - SECONDS with the dialog open: the nearby list twice a second and nothing more (the offline
//     addresses come from the monitor's own list), with the nearby phone and the offline address found.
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

enum class Wifi { absent, closed, open };

struct Counted {
    double per_minute = 0;
    double listings_per_minute = 0; // host:devices-l
    bool found = false;             // the dialog open: the nearby phone and the offline address listed
};

// Requests a minute while the monitor ticks as the controller makes it, with or without the Wi-Fi part
// (wired as the controller wires it), its dialog closed or open.
Counted requests_per_minute(bench::AdbServerProcess& server, int seconds, Wifi mode) {
    lumivo::DeviceMonitor monitor(server.port());
    std::unique_ptr<lumivo::WifiLink> wifi;
    if (mode != Wifi::absent) {
        wifi = std::make_unique<lumivo::WifiLink>(server.port());
        QObject::connect(&monitor, &lumivo::DeviceMonitor::devices_changed, wifi.get(),
                         &lumivo::WifiLink::take_devices);
        QObject::connect(&monitor, &lumivo::DeviceMonitor::unready_changed, wifi.get(),
                         &lumivo::WifiLink::take_unready);
        if (mode == Wifi::open) {
            wifi->check_support();
            wifi->watch_nearby(true);
        }
    }
    monitor.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &monitor, &lumivo::DeviceMonitor::tick);
    tick.start(2000);
    QTest::qWait(1000); // the first list and the stream
    const int before = server.count_requests("");
    const int listings_before = server.count_requests("host:devices-l");
    QTest::qWait(seconds * 1000);
    Counted counted;
    counted.per_minute = (server.count_requests("") - before) * 60.0 / seconds;
    counted.listings_per_minute =
        (server.count_requests("host:devices-l") - listings_before) * 60.0 / seconds;
    counted.found =
        wifi && wifi->nearby().size() == 1 && wifi->offline() == QStringList{QStringLiteral("10.0.0.8:5555")};
    return counted;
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
    const double without = requests_per_minute(server, seconds, Wifi::absent).per_minute;
    const int mdns_before = server.count_requests("host:mdns");
    const double with = requests_per_minute(server, seconds, Wifi::closed).per_minute;
    bench::print_figure("wifi_closed_requests_per_min_without", without);
    bench::print_figure("wifi_closed_requests_per_min_with", with);
    bench::print_figure("wifi_closed_mdns_requests", server.count_requests("host:mdns") - mdns_before);

    // The dialog open: a phone nearby, and an address the server holds offline.
    put(dir, QStringLiteral("devices_-l"),
        "List of devices attached\nR58M device usb:1-1 model:P transport_id:1\n"
        "10.0.0.8:5555 offline transport_id:2\n");
    put(dir, QStringLiteral("mdns-services"), "adb-R58M-AbCd\t_adb-tls-connect._tcp\t10.0.0.5:41235\n");
    const Counted open = requests_per_minute(server, seconds, Wifi::open);
    bench::print_figure("wifi_open_requests_per_min", open.per_minute);
    bench::print_figure("wifi_open_listings_per_min", open.listings_per_minute);
    bench::print_figure("wifi_open_found", open.found ? 1 : 0);
    return 0;
}
