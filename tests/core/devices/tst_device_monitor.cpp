#include "core/devices/DeviceMonitor.h"

#include "FakeAdbServer.h"
#include "core/adb/AdbProtocol.h"
#include "support/PeakMemory.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace lumivo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using State = DeviceMonitor::ServerState;

namespace {

const QByteArray DUMPSYS_BATTERY =
    "Current Battery Service state:\n  AC powered: false\n  USB powered: true\n"
    "  Wireless powered: false\n  status: 2\n  health: 2\n  present: true\n"
    "  level: 85\n  scale: 100\n  voltage: 4321\n  technology: Li-ion\n";
const QByteArray MODEL = "getprop ro.product.model";
const QByteArray MAKER = "getprop ro.product.manufacturer";
const QByteArray RELEASE = "getprop ro.build.version.release";
const QByteArray SIZE = "wm size";
const QByteArray BATTERY = "dumpsys battery";
const QByteArray V2 = "shell,v2,raw:";

// The fake server's file for a command on a device: "-s_SERIAL_shell_" and the words joined with "_".
QString key(const QString& serial, const QByteArray& command) {
    return u"-s_"_s + serial + u"_shell_"_s + QString::fromUtf8(command).replace(u' ', u'_');
}

// One line per record, its fields in key order and then its battery level: a difference shows at a glance.
QStringList describe(const DeviceList& devices) {
    QStringList lines;
    for (const DeviceRecord& record : devices) {
        QStringList fields{u"serial="_s + record.serial(), u"status="_s + record.status()};
        for (auto it = record.text().begin(); it != record.text().end(); ++it)
            if (it.key() != u"serial" && it.key() != u"status")
                fields.append(it.key() + u'=' + it.value());
        if (record.battery())
            fields.append(u"battery="_s + QString::number(*record.battery()));
        lines.append(fields.join(u' '));
    }
    return lines;
}

bool read_in_full(const DeviceList& devices, qsizetype count) {
    if (devices.size() != count)
        return false;
    for (const DeviceRecord& record : devices)
        if (record.status() == u"device" && !record.text().contains(u"resolution"_s))
            return false;
    return true;
}

} // namespace

// A real monitor against the fake adb server (tests/fixtures/fake-adb-server), which answers from the
// files of a folder and records every request.
class TestDeviceMonitor : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<test::FakeAdbServer> server_;
    std::unique_ptr<DeviceMonitor> monitor_;

    test::FakeAdbServer& server() { return *server_; }
    void set_listing(const QByteArray& lines) { server().set_listing(lines); }
    void answer(const QString& serial, const QByteArray& command, const QByteArray& output,
                const char* suffix = "") {
        server().put(key(serial, command) + QLatin1String(suffix), output);
    }
    void answer_device(const QString& serial, const QByteArray& model, const QByteArray& maker,
                       const QByteArray& release, const QByteArray& size, const QByteArray& battery) {
        answer(serial, MODEL, model);
        answer(serial, MAKER, maker);
        answer(serial, RELEASE, release);
        answer(serial, SIZE, size);
        answer(serial, BATTERY, battery);
    }
    DeviceMonitor& start_monitor(const DeviceMonitor::Timing& timing = {}) {
        monitor_ = std::make_unique<DeviceMonitor>(server().port(), timing);
        monitor_->start();
        return *monitor_;
    }
    const DeviceList& devices() const { return monitor_->devices(); }
    // What reached a device's shell, in order.
    QList<QByteArray> shell_commands_of(const QString& serial) const {
        return server_->device_requests(serial.toUtf8());
    }
    static DeviceMonitor::Timing quick_retries() {
        DeviceMonitor::Timing timing;
        timing.first_retry = 50ms;
        timing.longest_retry = 200ms;
        return timing;
    }

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        server_ = std::make_unique<test::FakeAdbServer>(dir_->path());
        QVERIFY(server_->listen());
        set_listing({});
    }
    void cleanup() {
        monitor_.reset();
        // Never, in any test: that is how adb clients of another version end a server others use.
        QCOMPARE(server_->count_requests("host:kill"), 0);
        server_.reset();
        dir_.reset();
    }

    void reads_every_ready_device_once_over_the_server() {
        set_listing("R58M device usb:1-1 product:p1 model:SM_G991B device:o1s transport_id:3\n"
                    "LOCKED unauthorized usb:1-2 transport_id:4\n"
                    "GONE offline transport_id:5\n"
                    "192.168.1.20:5555 device product:sdk model:Pixel_7 transport_id:6\n");
        answer_device(u"R58M"_s, "SM-G991B\n", "samsung\n", "14\n", "Physical size: 1080x2400\n",
                      DUMPSYS_BATTERY);
        answer_device(u"192.168.1.20:5555"_s, "Pixel 7\r\n", "Google\r\n", "13\r\n",
                      "Physical size: 1080x2400\r\nOverride size: 720x1600\r\n", "level:7\r\n");
        start_monitor();
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 3), 15000);
        QCOMPARE(describe(devices()),
                 (QStringList{
                     u"serial=R58M status=device android_version=14 device=o1s manufacturer=samsung "
                     u"model=SM-G991B product=p1 resolution=1080x2400 transport_id=3 usb=1-1 battery=85"_s,
                     u"serial=LOCKED status=unauthorized transport_id=4 usb=1-2"_s,
                     u"serial=192.168.1.20:5555 status=device android_version=13 manufacturer=Google "
                     u"model=Pixel 7 product=sdk resolution=1080x2400 transport_id=6 battery=7"_s}));
        // Each ready device: its features from the server, then five commands on its shell, one at a time.
        for (const QString& serial : {u"R58M"_s, u"192.168.1.20:5555"_s}) {
            QCOMPARE(server().count_requests("host-serial:" + serial.toUtf8() + ":features"), 1);
            QCOMPARE(shell_commands_of(serial),
                     (QList<QByteArray>{V2 + MODEL, V2 + MAKER, V2 + RELEASE, V2 + SIZE, V2 + BATTERY}));
        }
        QCOMPARE(shell_commands_of(u"LOCKED"_s), QList<QByteArray>());
        QCOMPARE(server().count_requests("host:track-devices-l"), 1);
    }

    void only_the_battery_is_asked_again_at_each_tick() {
        set_listing("S device\n");
        answer_device(u"S"_s, "M\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 50\n");
        DeviceMonitor& monitor = start_monitor();
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        answer(u"S"_s, BATTERY, "level: 49\n");
        QSignalSpy changed(&monitor, &DeviceMonitor::devices_changed);
        for (int round = 0; round < 3; ++round) {
            // A tick while the last answer is still on its way asks nothing (one command at a time per
            // device): tick until this round's command has gone out, and no more.
            const int before = server().shell_commands();
            auto asked = [&] {
                if (server().shell_commands() > before)
                    return true;
                monitor.tick();
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(asked(), 10000);
            QCOMPARE(server().shell_commands(), before + 1);
        }
        QCOMPARE(devices().at(0).battery(), std::optional<int>(49));
        QCOMPARE(changed.size(), 1); // the level changed once; equal answers change nothing
        QCOMPARE(shell_commands_of(u"S"_s).count(V2 + MODEL), 1);
        QCOMPARE(shell_commands_of(u"S"_s).count(V2 + BATTERY), 4);

        // Refresh reads everything again; the record keeps its values until the new ones are in.
        answer(u"S"_s, MODEL, "M2\n");
        monitor.refresh();
        QCOMPARE(devices().at(0).value(u"model"_s), u"M"_s);
        QTRY_COMPARE_WITH_TIMEOUT(devices().at(0).value(u"model"_s), u"M2"_s, 10000);
        QCOMPARE(shell_commands_of(u"S"_s).count(V2 + MODEL), 2);
    }

    void an_older_device_gets_the_legacy_shell() {
        set_listing("S device\n");
        server().put(u"features_S"_s, "cmd,stat_v2");
        answer_device(u"S"_s, "M\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 50\n");
        answer(u"S"_s, SIZE, "Physical size: 3x4\n", ".stderr"); // merged into the output, after it
        start_monitor();
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        QCOMPARE(devices().at(0).value(u"resolution"_s), u"1x2"_s);
        QCOMPARE(shell_commands_of(u"S"_s).first(), "shell:" + MODEL);
    }

    void standard_error_never_reads_as_output_on_shell_v2() {
        set_listing("S device\n");
        answer_device(u"S"_s, "M\n", "Maker\n", "14\n", "", "");
        answer(u"S"_s, SIZE, "Physical size: 3x4\n", ".stderr");
        answer(u"S"_s, BATTERY, "level: 99\n", ".stderr");
        answer(u"S"_s, BATTERY, "255", ".exit");
        start_monitor();
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        QCOMPARE(devices().at(0).value(u"resolution"_s), QString());
        QVERIFY(!devices().at(0).battery());
    }

    void model_falls_back_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("model");
        QTest::newRow("property wins over the token")
            << QByteArray("S device model:Token") << QByteArray("Prop\n") << u"Prop"_s;
        QTest::newRow("empty property, token")
            << QByteArray("S device model:Token") << QByteArray("") << u"Token"_s;
        QTest::newRow("blank property, token")
            << QByteArray("S device model:Token") << QByteArray(" \r\n\t\n") << u"Token"_s;
        QTest::newRow("empty property, empty token")
            << QByteArray("S device model:") << QByteArray("") << QString();
        QTest::newRow("empty property, no token") << QByteArray("S device usb:1") << QByteArray("") << u"S"_s;
        // The device's shell speaks UTF-8 whatever system we run on.
        QTest::newRow("undecodable property")
            << QByteArray("S device model:Token") << QByteArray("Pi\xffxel\n") << u"Token"_s;
        QTest::newRow("property longer than any answer")
            << QByteArray("S device model:Token") << "Pixel" + QByteArray(ADB_REPLY_LIMIT_BYTES, ' ')
            << u"Token"_s;
        QTest::newRow("control characters and length made fit for one line")
            << QByteArray("S device") << "\x1b[31mPixel\n" + QByteArray(300, 'x') + "\n"
            << u"^[[31mPixel^J"_s + QString(242, u'x') + u"\u2026"_s;
    }
    void model_falls_back() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, property);
        QFETCH(QString, model);
        set_listing(line + '\n');
        answer(u"S"_s, MODEL, property);
        start_monitor();
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        QVERIFY(devices().at(0).text().contains(u"model"_s));
        QCOMPARE(devices().at(0).value(u"model"_s), model);
    }

    void a_device_that_answers_nothing_falls_back_to_its_serial() {
        set_listing("S device\n");
        start_monitor();
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        const DeviceRecord& record = devices().at(0);
        QCOMPARE(record.value(u"model"_s), u"S"_s);
        for (const char* field : {"manufacturer", "android_version", "resolution"}) {
            QVERIFY2(record.text().contains(QLatin1String(field)), field);
            QVERIFY2(record.value(QLatin1String(field)).isEmpty(), field);
        }
        QVERIFY(!record.battery());
        QCOMPARE(shell_commands_of(u"S"_s).size(), 5);
    }

    void the_list_follows_plugs_unplugs_and_allow_as_the_server_reports_them() {
        set_listing("A unauthorized\n");
        answer_device(u"A"_s, "MA\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 10\n");
        answer_device(u"B"_s, "MB\n", "Maker\n", "13\n", "Physical size: 3x4\n", "level: 20\n");
        DeviceMonitor& monitor = start_monitor();
        QTRY_COMPARE_WITH_TIMEOUT(describe(devices()), QStringList{u"serial=A status=unauthorized"_s}, 10000);
        const int listings = server().count_requests("host:track-devices-l");

        set_listing("A device\n"); // "Allow" tapped on the phone
        QTRY_COMPARE_WITH_TIMEOUT(devices().value(0).value(u"model"_s), u"MA"_s, 10000);
        set_listing("A device\nB device transport_id:7\n");
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 2), 10000);
        QCOMPARE(devices().at(1).value(u"model"_s), u"MB"_s);
        set_listing("B device transport_id:7\n");
        QTRY_COMPARE_WITH_TIMEOUT(devices().size(), 1, 10000);
        QCOMPARE(devices().at(0).serial(), u"B"_s);
        // B plugged in again: a new transport, read anew.
        set_listing("");
        QTRY_VERIFY_WITH_TIMEOUT(devices().isEmpty(), 10000);
        answer(u"B"_s, MODEL, "MB2\n");
        set_listing("B device transport_id:8\n");
        QTRY_COMPARE_WITH_TIMEOUT(devices().value(0).value(u"model"_s), u"MB2"_s, 10000);

        QCOMPARE(server().count_requests("host:track-devices-l"), listings); // all on one connection
        QCOMPARE(monitor.server_state(), State::listing);
    }

    void a_device_that_hangs_holds_up_only_its_own_record() {
        DeviceMonitor::Timing timing;
        timing.query = 1500ms;
        set_listing("HANG device model:Stuck\nOK device\n");
        server().put(u"hang-HANG"_s, {});
        answer_device(u"OK"_s, "Fine\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 10\n");
        DeviceMonitor& monitor = start_monitor(timing);
        // Shown once its wait for details is over, with what the server's list says of it.
        QTRY_VERIFY_WITH_TIMEOUT(devices().size() == 2, 10000);
        QCOMPARE(devices().at(1).value(u"model"_s), u"Fine"_s);
        QCOMPARE(devices().at(0).value(u"model"_s), u"Stuck"_s);

        // However often the ticks come, the hanging device has one command at a time.
        for (int tick = 0; tick < 5; ++tick)
            monitor.tick();
        QTRY_VERIFY_WITH_TIMEOUT(shell_commands_of(u"HANG"_s).size() >= 2, 15000);
        QVERIFY(shell_commands_of(u"HANG"_s).size() <= 6);
        const int before = server().count_requests("host:transport:HANG");
        for (int tick = 0; tick < 5; ++tick)
            monitor.tick();
        QCOMPARE(server().count_requests("host:transport:HANG"), before);

        set_listing("OK device\n"); // unplugged: gone at once, whatever it was doing
        QTRY_COMPARE_WITH_TIMEOUT(devices().size(), 1, 5000);
        QCOMPARE(devices().at(0).serial(), u"OK"_s);
    }

    void queries_run_side_by_side_within_a_bound() {
        DeviceMonitor::Timing timing;
        timing.overdue = 10s; // every answer comes in time here: none leaves its room to another
        QByteArray lines;
        for (int i = 0; i < 20; ++i) {
            const QString serial = u"D%1"_s.arg(i);
            lines += serial.toUtf8() + " device\n";
            answer(serial, MODEL, "M\n");
            answer(serial, MODEL, "300", ".delay");
        }
        set_listing(lines);
        start_monitor(timing);
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 20), 30000);
        // 8 devices' commands at once, the track connection and a version check.
        QVERIFY2(server().most_open_connections() <= 10,
                 QByteArray::number(server().most_open_connections()));
        QVERIFY(server().most_open_connections() >= 4); // side by side, not one after another
    }

    // adb's track stream keeps some changes of a device on TCP to itself for a minute, while the server's
    // list already says them: one tick (or Refresh) shows them, with no more commands to phones.
    void changes_the_stream_keeps_to_itself_reach_the_list_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("refresh");
        const QStringList unauthorized{u"serial=A status=unauthorized"_s};
        QTest::newRow("unauthorized after offline")
            << QByteArray("A offline\n") << QByteArray("A unauthorized\n") << unauthorized << false;
        QTest::newRow("unauthorized after offline, on Refresh")
            << QByteArray("A offline\n") << QByteArray("A unauthorized\n") << unauthorized << true;
        QTest::newRow("offline after device")
            << QByteArray("A device\n") << QByteArray("A offline\n") << QStringList() << false;
        QTest::newRow("gone") << QByteArray("A device\nB unauthorized\n") << QByteArray("B unauthorized\n")
                              << QStringList{u"serial=B status=unauthorized"_s} << false;
    }
    void changes_the_stream_keeps_to_itself_reach_the_list() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, shown);
        QFETCH(bool, refresh);
        answer_device(u"A"_s, "MA\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 10\n");
        set_listing(before);
        DeviceMonitor& monitor = start_monitor();
        QTRY_COMPARE_WITH_TIMEOUT(monitor.server_state(), State::listing, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), before.count('\n') - before.count("offline")),
                                 15000);
        server().put(u"track-silent"_s, {});
        set_listing(after);
        QSignalSpy changed(&monitor, &DeviceMonitor::devices_changed);
        const int commands = server().shell_commands();
        if (refresh)
            monitor.refresh();
        else
            monitor.tick();
        QTRY_COMPARE_WITH_TIMEOUT(describe(devices()), shown, 10000);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(server().shell_commands(), commands); // a gone device's battery read is refused unsent
        QCOMPARE(server().count_requests("host:track-devices-l"), 1); // no new stream was needed
        QCOMPARE(monitor.server_state(), State::listing);
    }

    // A command refused in adb's words for a state: the device is in that state at once, though neither
    // the silent stream nor the list (hung here) says so yet.
    void a_refused_command_tells_the_device_state_data() {
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("offline") << QByteArray("device offline") << QStringList();
        QTest::newRow("not found") << QByteArray("device 'A' not found") << QStringList();
        QTest::newRow("unauthorized")
            << QByteArray("device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS "
                          "is not set\n")
            << QStringList{u"serial=A status=unauthorized transport_id=3"_s};
    }
    void a_refused_command_tells_the_device_state() {
        QFETCH(QByteArray, refusal);
        QFETCH(QStringList, shown);
        DeviceMonitor::Timing timing;
        timing.listing = 60s; // the hung list never counts as a server gone within the test
        set_listing("A device transport_id:3\n");
        answer_device(u"A"_s, "MA\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 10\n");
        DeviceMonitor& monitor = start_monitor(timing);
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        server().put(u"host_devices-l.hang"_s, {});
        server().put(u"raw-host_transport_A"_s,
                     "FAIL" + QByteArray::number(refusal.size(), 16).rightJustified(4, '0') + refusal);
        QSignalSpy changed(&monitor, &DeviceMonitor::devices_changed);
        monitor.tick();
        QTRY_COMPARE_WITH_TIMEOUT(describe(devices()), shown, 10000);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(monitor.server_state(), State::listing);
    }

    // Phones that hang hold no room that phones that answer need: these are read in full, read at a
    // tick, and a new one is asked, all while each hung phone still waits on its first command (none
    // times out within the test: order and counts are checked, not time); and the same after Refresh.
    void hung_phones_cost_only_themselves() {
        DeviceMonitor::Timing timing;
        timing.parallel_queries = 2;
        timing.late_queries = 2;
        timing.overdue = 100ms;
        timing.query = 60s;
        const QStringList hung{u"H1"_s, u"H2"_s, u"H3"_s, u"H4"_s};
        const QStringList good{u"G1"_s, u"G2"_s};
        QByteArray lines;
        for (const QString& serial : hung) {
            lines += serial.toUtf8() + " device\n";
            server().put(u"hang-"_s + serial, {});
        }
        for (const QString& serial : good + QStringList{u"NEW"_s}) {
            if (serial != u"NEW")
                lines += serial.toUtf8() + " device\n";
            answer_device(serial, "M\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 50\n");
        }
        set_listing(lines);
        const auto commands = [this](const QStringList& serials, const QByteArray& command = {}) {
            qsizetype n = 0;
            for (const QString& serial : serials)
                n += command.isEmpty() ? shell_commands_of(serial).size()
                                       : shell_commands_of(serial).count(command);
            return n;
        };
        DeviceMonitor& monitor = start_monitor(timing);
        QTRY_COMPARE_WITH_TIMEOUT(commands(good, V2 + BATTERY), 2, 10000);
        QCOMPARE(commands(hung), 4); // one command each, still under way

        const qsizetype before = commands(good);
        monitor.tick();
        QTRY_COMPARE_WITH_TIMEOUT(commands(good), before + 2, 10000);
        set_listing(lines + "NEW device\n");
        QTRY_COMPARE_WITH_TIMEOUT(commands({u"NEW"_s}, V2 + BATTERY), 1, 10000);
        QCOMPARE(commands(hung), 4);

        monitor.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(commands(good + QStringList{u"NEW"_s}, V2 + SIZE), 6, 10000);
        QVERIFY(commands(hung) <= 8); // each asked once more at most
    }

    // A phone whose command timed out rests: the ticks meanwhile ask it nothing, while the others are
    // read at each; Refresh asks it again at once.
    void a_phone_that_timed_out_rests_until_refresh() {
        DeviceMonitor::Timing timing;
        timing.query = 200ms;
        timing.first_rest = 60s;
        set_listing("H device\nG device\n");
        server().put(u"hang-H"_s, {});
        answer_device(u"G"_s, "M\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 50\n");
        DeviceMonitor& monitor = start_monitor(timing);
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 2), 15000);
        // Its command timed out: nothing of it is under way, only the track connection is open.
        QTRY_COMPARE_WITH_TIMEOUT(server().open_connections(), 1, 10000);
        const qsizetype asked = shell_commands_of(u"H"_s).size();
        QCOMPARE(asked, 1);
        for (int round = 0; round < 3; ++round) {
            const qsizetype before = shell_commands_of(u"G"_s).size();
            QTRY_VERIFY_WITH_TIMEOUT((monitor.tick(), shell_commands_of(u"G"_s).size() > before), 10000);
        }
        QCOMPARE(shell_commands_of(u"H"_s).size(), asked);
        monitor.refresh();
        QTRY_COMPARE_WITH_TIMEOUT(shell_commands_of(u"H"_s).size(), asked + 1, 10000);
    }

    // A battery read that timed out keeps the level shown; the next may take longer, is not asked again
    // meanwhile, and its late answer is used.
    void a_slow_battery_read_is_waited_for() {
        DeviceMonitor::Timing timing;
        timing.query = 300ms;
        timing.slow_battery = 2s;
        timing.first_rest = 50ms;
        set_listing("S device\n");
        answer_device(u"S"_s, "M\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 42\n");
        answer(u"S"_s, BATTERY, "800", ".delay"); // later than a command may take, sooner than a slow read
        DeviceMonitor& monitor = start_monitor(timing);
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        QVERIFY(!devices().at(0).battery()); // the details' own read was cut
        QTRY_VERIFY_WITH_TIMEOUT((monitor.tick(), devices().at(0).battery() == 42), 10000);
        QCOMPARE(shell_commands_of(u"S"_s).count(V2 + BATTERY), 2);

        answer(u"S"_s, BATTERY, "level: 10\n");
        answer(u"S"_s, BATTERY, "5000", ".delay"); // later than even a slow read
        QTRY_VERIFY_WITH_TIMEOUT((monitor.tick(), shell_commands_of(u"S"_s).count(V2 + BATTERY) == 3), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server().open_connections(), 1, 10000); // it timed out
        QCOMPARE(devices().at(0).battery(), std::optional<int>(42));
    }

    // Whatever sends frames without end is no server for all that: it never counts as one (no signal
    // flips back and forth at each reconnection), and it never gets a list shown.
    void frames_from_what_is_no_server_are_no_list_data() {
        QTest::addColumn<QByteArray>("track");
        QTest::addColumn<QByteArray>("version");
        QTest::newRow("empty frames, and a version of none")
            << "OKAY" + QByteArray("0000").repeated(4096) << "OKAY" + QByteArray("0000").repeated(4096);
        QTest::newRow("frames of no list") << "OKAY" + QByteArray("0004abcd").repeated(4096) << QByteArray();
    }
    void frames_from_what_is_no_server_are_no_list() {
        QFETCH(QByteArray, track);
        QFETCH(QByteArray, version);
        set_listing("A unauthorized\n");
        server().put(u"raw-host_track-devices-l"_s, track);
        if (!version.isEmpty())
            server().put(u"raw-host_version"_s, version);
        monitor_ = std::make_unique<DeviceMonitor>(server().port(), quick_retries());
        QSignalSpy states(monitor_.get(), &DeviceMonitor::server_state_changed);
        QSignalSpy lists(monitor_.get(), &DeviceMonitor::devices_changed);
        monitor_->start();
        QTRY_VERIFY_WITH_TIMEOUT(server().count_requests("host:track-devices-l") >= 4, 10000);
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.at(0).at(0).value<State>(), State::not_responding);
        QCOMPARE(lists.size(), 0);

        server().remove(u"raw-host_track-devices-l"_s);
        server().remove(u"raw-host_version"_s);
        QTRY_COMPARE_WITH_TIMEOUT(monitor_->server_state(), State::listing, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(describe(devices()), QStringList{u"serial=A status=unauthorized"_s}, 10000);
    }

    void an_older_server_without_the_long_track_still_lists() {
        server().put(u"no-track-devices-l"_s, {});
        set_listing("A device product:p model:Token\n");
        answer_device(u"A"_s, "MA\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 10\n");
        start_monitor();
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        QCOMPARE(devices().at(0).value(u"product"_s), u"p"_s);
        set_listing("A device product:p\nB unauthorized usb:2\n");
        QTRY_COMPARE_WITH_TIMEOUT(devices().size(), 2, 10000);
        QCOMPARE(devices().at(1).value(u"usb"_s), u"2"_s);
        QVERIFY(server().count_requests("host:track-devices") >= 1);
        QVERIFY(server().count_requests("host:devices-l") >= 2);
    }

    void a_foreign_version_server_is_used_as_it_is() {
        server().put(u"server-version"_s, "39");
        set_listing("A device\n");
        DeviceMonitor& monitor = start_monitor();
        QTRY_COMPARE_WITH_TIMEOUT(monitor.server_version(), std::optional<int>(39), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        monitor.tick();
        monitor.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        // cleanup() checks that it never received host:kill
    }

    void a_missing_server_is_started_once_then_awaited() {
        const quint16 port = server().port();
        server().stop();
        QTemporaryDir adb_dir;
        const QString log = adb_dir.filePath(u"adb.log"_s);
        qputenv("FAKE_ADB_DIR", QFile::encodeName(adb_dir.path()));
        qputenv("FAKE_ADB_LOG", QFile::encodeName(log));
        auto read_log = [&log] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        set_listing("A unauthorized\n");

        monitor_ = std::make_unique<DeviceMonitor>(port, quick_retries());
        QSignalSpy states(monitor_.get(), &DeviceMonitor::server_state_changed);
        monitor_->set_adb_path(QStringLiteral(LUMIVO_FAKE_ADB));
        monitor_->start();
        QTRY_VERIFY_WITH_TIMEOUT(read_log().contains("end start-server"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(monitor_->server_state(), State::not_responding, 15000);
        QCOMPARE(states.value(0).value(0).value<State>(), State::starting_server);
        QVERIFY(devices().isEmpty());
        QTest::qWait(300); // several retries: still one start
        QCOMPARE(read_log().count("start start-server"), 1);

        QVERIFY(server().listen(port)); // the server is up at last
        QTRY_COMPARE_WITH_TIMEOUT(monitor_->server_state(), State::listing, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(devices().size(), 1, 10000);
        qunsetenv("FAKE_ADB_DIR");
        qunsetenv("FAKE_ADB_LOG");
    }

    void a_server_that_goes_away_takes_its_devices_and_comes_back() {
        set_listing("A device\n");
        answer_device(u"A"_s, "MA\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 10\n");
        DeviceMonitor& monitor = start_monitor(quick_retries());
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        const quint16 port = server().port();

        server().stop(); // killed, or restarted by another program
        QTRY_COMPARE_WITH_TIMEOUT(monitor.server_state(), State::not_responding, 10000);
        QVERIFY(devices().isEmpty()); // no stale card
        QTest::qWait(500);
        QCOMPARE(server().open_connections(), 0);

        QVERIFY(server().listen(port));
        QTRY_COMPARE_WITH_TIMEOUT(monitor.server_state(), State::listing, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        QCOMPARE(devices().at(0).value(u"model"_s), u"MA"_s);
    }

    // A server that takes no more questions has gone, whichever question it leaves hanging.
    void a_server_that_hangs_is_not_responding_data() {
        QTest::addColumn<QString>("hang");
        QTest::addColumn<bool>("from_the_start");
        QTest::newRow("its list, asked at each tick") << u"host_devices-l.hang"_s << false;
        QTest::newRow("its version, asked on connecting") << u"host_version.hang"_s << true;
    }
    void a_server_that_hangs_is_not_responding() {
        QFETCH(QString, hang);
        QFETCH(bool, from_the_start);
        set_listing("A unauthorized\n");
        DeviceMonitor::Timing timing = quick_retries();
        timing.listing = 1000ms;
        if (from_the_start)
            server().put(hang, {});
        DeviceMonitor& monitor = start_monitor(timing);
        if (!from_the_start) {
            QTRY_COMPARE_WITH_TIMEOUT(devices().size(), 1, 10000);
            server().put(hang, {});
        }
        // Ticks as the poll timer would: a tick while the last check is still on its way rightly asks
        // nothing, so a single tick may come too early.
        QTRY_VERIFY_WITH_TIMEOUT((monitor.tick(), monitor.server_state() == State::not_responding), 10000);
        QVERIFY(devices().isEmpty());
        server().remove(hang);
        QTRY_COMPARE_WITH_TIMEOUT(monitor.server_state(), State::listing, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(devices().size(), 1, 10000);
    }

    // Whatever listens on the port: a clear state, bounded memory, and the list back once a real
    // answer comes.
    void bad_input_from_the_server_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("status that is no status")
            << u"raw-host_track-devices-l"_s << QByteArray("HTTP/1.1 200 OK\r\n");
        QTest::newRow("length not hex") << u"raw-host_track-devices-l"_s << QByteArray("OKAYzzzzA device\n");
        QTest::newRow("length of spaces")
            << u"raw-host_track-devices-l"_s << QByteArray("OKAY  12A device\n");
        QTest::newRow("closed mid-frame") << u"raw-host_track-devices-l"_s << QByteArray("OKAY00ffA dev");
        QTest::newRow("closed after the status") << u"raw-host_track-devices-l"_s << QByteArray("OKAY");
        QTest::newRow("endless FAIL message")
            << u"raw-host_track-devices-l.open"_s << QByteArray("FAILffffabc");
        QTest::newRow("never answers") << u"host_track-devices-l.hang"_s << QByteArray();
        QTest::newRow("a frame that never ends")
            << u"raw-host_track-devices-l.open"_s << "OKAYffff" + QByteArray(60000, 'x');
    }
    void bad_input_from_the_server() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        set_listing("A unauthorized\n");
        const QString raw = file.endsWith(u".open") ? file.chopped(5) : file;
        if (file.endsWith(u".open"))
            server().put(file, {});
        server().put(raw, content);
        test::PeakMemory memory;
        const bool measured = memory.reset();
        DeviceMonitor::Timing timing = quick_retries();
        timing.listing = 1000ms;
        DeviceMonitor& monitor = start_monitor(timing);
        QTRY_COMPARE_WITH_TIMEOUT(monitor.server_state(), State::not_responding, 10000);
        QVERIFY(devices().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(server().count_requests("host:track-devices") >= 3,
                                 10000); // it keeps trying
        if (measured)
            QVERIFY2(memory.growth() < 64 * 1024 * 1024, QByteArray::number(memory.growth()));

        server().remove(raw);
        server().remove(raw + u".open"_s);
        QTRY_COMPARE_WITH_TIMEOUT(monitor.server_state(), State::listing, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(describe(devices()), QStringList{u"serial=A status=unauthorized"_s}, 10000);
    }

    // A device's answer that no shell gives costs that answer only.
    void bad_answers_from_a_device_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("status that is no status") << QByteArray("WHAT");
        QTest::newRow("FAIL") << QByteArray("FAIL0006closed");
        QTest::newRow("shell packet of unknown kind") << QByteArray("OKAY\x09\x01\x00\x00\x00x", 10);
        QTest::newRow("more than any answer")
            << "OKAY\x01\x00\x00\x20\x00" + QByteArray(2 * 1024 * 1024, 'x');
        QTest::newRow("closed mid-packet") << QByteArray("OKAY\x01\x10\x00\x00\x00Pix", 12);
    }
    void bad_answers_from_a_device() {
        QFETCH(QByteArray, reply);
        set_listing("S device model:Token\n");
        answer_device(u"S"_s, "", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 60\n");
        server().put(u"raw-shell,v2,raw_getprop_ro.product.model"_s, reply);
        start_monitor();
        QTRY_VERIFY_WITH_TIMEOUT(read_in_full(devices(), 1), 15000);
        QCOMPARE(devices().at(0).value(u"model"_s), u"Token"_s);
        QCOMPARE(devices().at(0).value(u"manufacturer"_s), u"Maker"_s);
        QCOMPARE(devices().at(0).battery(), std::optional<int>(60));
    }
};

QTEST_GUILESS_MAIN(TestDeviceMonitor)
#include "tst_device_monitor.moc"
