#include "devices/AdbDevices.h"

#include "support/TestHost.h"
#include "tools/ProcessRunner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

using namespace lumivo;
using namespace std::chrono_literals;

namespace {

const QString FAKE_ADB = QStringLiteral(LUMIVO_FAKE_ADB);

const QByteArray HEADER = "List of devices attached\n";
// Holds several other numbers, such as voltage 4321 and scale 100, so the reader has to pick the
// line named level and not just any number.
const QByteArray DUMPSYS_BATTERY =
    "Current Battery Service state:\n  AC powered: false\n  USB powered: true\n"
    "  Wireless powered: false\n  status: 2\n  health: 2\n  present: true\n"
    "  level: 85\n  scale: 100\n  voltage: 4321\n  technology: Li-ion\n";

// The argument lists below serve twice: joined with underscores they name the answer files, and
// they are the keys expected in the run log. They have to match what get_adb_devices passes,
// argument for argument, or the fake finds no answer.
QStringList listing_args() {
    return {QStringLiteral("devices"), QStringLiteral("-l")};
}
QStringList prop_args(const QString& serial, const char* prop) {
    return {QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("getprop"),
            QLatin1String(prop)};
}
QStringList size_args(const QString& serial) {
    return {QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("wm"),
            QStringLiteral("size")};
}
QStringList battery_args(const QString& serial) {
    return {QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("dumpsys"),
            QStringLiteral("battery")};
}
// The order is part of the contract, as the run log is compared with it line by line. A query
// added to the code needs an entry here, and the run counts of 6 and 11 further down change with
// it.
QStringList all_query_args(const QString& serial) {
    return {prop_args(serial, "ro.product.model").join(u'_'),
            prop_args(serial, "ro.product.manufacturer").join(u'_'),
            prop_args(serial, "ro.build.version.release").join(u'_'), size_args(serial).join(u'_'),
            battery_args(serial).join(u'_')};
}

} // namespace

// Each test gets a folder of answers for the fake adb (see tests/fixtures/fake-tools/fake_adb.cpp) and a log
// of the runs it made. The fake finds both through the environment, which adb runs inherit.
class AdbDevicesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> answers_;

    // The file name is the joined arguments plus the suffix: size_args("S") gives
    // "-s_S_shell_wm_size". Without a suffix the file holds the standard output; ".exit" sets the
    // exit status, ".stderr" the error output and ".hang" makes the run never end.
    void answer(const QStringList& args, const QByteArray& output, const char* suffix = "") {
        test::ScopedHost::make_file(answers_->filePath(args.join(u'_') + QLatin1String(suffix)), output);
    }
    // The file is empty because its presence is what counts. An ordinary answer for the same
    // arguments may stay beside it.
    void hang(const QStringList& args) { answer(args, {}, ".hang"); }
    // Covers the five queries but not the listing, which each test writes itself. An empty value
    // still creates a file, so that run answers with nothing instead of failing.
    void answer_device(const QString& serial, const QByteArray& model, const QByteArray& maker,
                       const QByteArray& release, const QByteArray& size, const QByteArray& battery) {
        answer(prop_args(serial, "ro.product.model"), model);
        answer(prop_args(serial, "ro.product.manufacturer"), maker);
        answer(prop_args(serial, "ro.build.version.release"), release);
        answer(size_args(serial), size);
        answer(battery_args(serial), battery);
    }
    // No log file reads as an empty list, the same as no runs.
    QStringList log() const {
        QFile f(answers_->filePath(QStringLiteral("runs.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList started_runs() const {
        QStringList keys;
        for (const QString& line : log())
            if (line.startsWith(u"start "))
                keys.append(line.mid(6));
        return keys;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function. The new folder keeps answers and log lines of
    // one test from reaching the next, which the exact run counts depend on.
    void init() {
        answers_ = std::make_unique<QTemporaryDir>();
        qputenv("FAKE_ADB_DIR", QFile::encodeName(answers_->path()));
        qputenv("FAKE_ADB_LOG", QFile::encodeName(answers_->filePath(QStringLiteral("runs.log"))));
    }
    // Also runs after a failed test. The variables go first, so they do not name a folder that has
    // been removed.
    void cleanup() {
        qunsetenv("FAKE_ADB_DIR");
        qunsetenv("FAKE_ADB_LOG");
        answers_.reset();
    }

    void reads_every_authorised_device_one_run_after_another() {
        // Four devices are listed but three records are expected: the offline one is left out,
        // while the unauthorised one is kept.
        answer(listing_args(), HEADER +
                                   "R58M device usb:1-1 product:p1 model:SM_G991B device:o1s transport_id:3\n"
                                   "LOCKED unauthorized usb:1-2 transport_id:4\n"
                                   "GONE offline transport_id:5\n"
                                   "192.168.1.20:5555 device product:sdk model:Pixel_7 transport_id:6\n");
        answer_device(QStringLiteral("R58M"), "SM-G991B\n", "samsung\n", "14\n", "Physical size: 1080x2400\n",
                      DUMPSYS_BATTERY);
        // Covers \r\n line ends, a serial with a colon in it, a size with an override and a level
        // with no space after the colon.
        answer_device(QStringLiteral("192.168.1.20:5555"), "Pixel 7\r\n", "Google\r\n", "13\r\n",
                      "Physical size: 1080x2400\r\nOverride size: 720x1600\r\n", "level:7\r\n");

        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        QVERIFY(devices.has_value());
        QCOMPARE(devices->size(), 3);

        const DeviceRecord& first = devices->at(0);
        QCOMPARE(first.serial(), QStringLiteral("R58M"));
        QCOMPARE(first.status(), QStringLiteral("device"));
        // The listing says SM_G991B with an underscore, so this value shows that the queried
        // property replaced the listed one.
        QCOMPARE(first.value(QStringLiteral("model")), QStringLiteral("SM-G991B"));
        QCOMPARE(first.value(QStringLiteral("manufacturer")), QStringLiteral("samsung"));
        QCOMPARE(first.value(QStringLiteral("android_version")), QStringLiteral("14"));
        QCOMPARE(first.value(QStringLiteral("resolution")), QStringLiteral("1080x2400"));
        QCOMPARE(first.value(QStringLiteral("usb")), QStringLiteral("1-1"));
        QCOMPARE(first.value(QStringLiteral("transport_id")), QStringLiteral("3"));
        QCOMPARE(first.battery, std::optional<int>(85));

        const DeviceRecord& unauthorised = devices->at(1);
        // Comparing the whole map shows that no key was added beyond the listing, not even an
        // empty model or manufacturer.
        QCOMPARE(unauthorised.text,
                 (QMap<QString, QString>{{QStringLiteral("serial"), QStringLiteral("LOCKED")},
                                         {QStringLiteral("status"), QStringLiteral("unauthorized")},
                                         {QStringLiteral("usb"), QStringLiteral("1-2")},
                                         {QStringLiteral("transport_id"), QStringLiteral("4")}}));
        QVERIFY(!unauthorised.battery);

        const DeviceRecord& network = devices->at(2);
        QCOMPARE(network.value(QStringLiteral("model")), QStringLiteral("Pixel 7"));
        QCOMPARE(network.value(QStringLiteral("manufacturer")), QStringLiteral("Google"));
        QCOMPARE(network.value(QStringLiteral("android_version")), QStringLiteral("13"));
        // The physical size is reported, not the override of 720x1600 that follows it.
        QCOMPARE(network.value(QStringLiteral("resolution")), QStringLiteral("1080x2400"));
        QCOMPARE(network.battery, std::optional<int>(7));

        // 1 + 5n runs, in order, each one over before the next begins.
        const QStringList expected = QStringList{listing_args().join(u'_')} +
                                     all_query_args(QStringLiteral("R58M")) +
                                     all_query_args(QStringLiteral("192.168.1.20:5555"));
        // Two authorised devices make 1 + 5 * 2 = 11 runs and so 22 log lines. Because each start
        // must be followed directly by its own end, overlapping queries would fail the comparison.
        QStringList sequential;
        for (const QString& key : expected)
            sequential << QStringLiteral("start ") + key << QStringLiteral("end ") + key;
        QCOMPARE(log(), sequential);
    }

    void model_falls_back_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("model");
        QTest::newRow("property wins over the token")
            << QByteArray("S device model:Token") << QByteArray("Prop\n") << QStringLiteral("Prop");
        QTest::newRow("empty property, token")
            << QByteArray("S device model:Token") << QByteArray("") << QStringLiteral("Token");
        // Trimming leaves nothing, so a blank answer counts as an empty one.
        QTest::newRow("blank property, token")
            << QByteArray("S device model:Token") << QByteArray(" \r\n\t\n") << QStringLiteral("Token");
        // A token that is present but empty still counts, so the model is empty and not the
        // serial. The next row has no token, and there the serial S steps in.
        QTest::newRow("empty property, empty token")
            << QByteArray("S device model:") << QByteArray("") << QString();
        QTest::newRow("empty property, no token")
            << QByteArray("S device usb:1") << QByteArray("") << QStringLiteral("S");
#ifndef Q_OS_WIN // in the ANSI code page these bytes are text
        QTest::newRow("undecodable property")
            << QByteArray("S device model:Token") << QByteArray("Pi\xffxel\n") << QStringLiteral("Token");
#endif
        // Trimmed, this would read "Pixel". Expecting the token shows that the output of a run
        // over the limit is thrown away whole, not cut and used.
        QTest::newRow("property longer than any answer")
            << QByteArray("S device model:Token") << "Pixel" + QByteArray(RUN_OUTPUT_LIMIT_BYTES, ' ')
            << QStringLiteral("Token");
    }
    void model_falls_back() {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, property);
        QFETCH(QString, model);
        answer(listing_args(), HEADER + line + '\n');
        // The other four queries have no answer file and fail, which must not affect the model.
        answer(prop_args(QStringLiteral("S"), "ro.product.model"), property);
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        QVERIFY(devices && devices->size() == 1);
        // An empty model and a missing one could look alike through value(), so the presence of
        // the key is checked by itself.
        QVERIFY(devices->at(0).text.contains(QStringLiteral("model")));
        QCOMPARE(devices->at(0).value(QStringLiteral("model")), model);
    }

    void a_model_run_that_fails_falls_back_to_the_serial() {
        answer(listing_args(), HEADER + "S device\n"); // no answers at all: every query exits 1, silently
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        QVERIFY(devices && devices->size() == 1);
        const DeviceRecord& record = devices->at(0);
        QCOMPARE(record.value(QStringLiteral("model")), QStringLiteral("S"));
        for (const char* key : {"manufacturer", "android_version", "resolution"}) {
            // After a failed query the key is still there with an empty value, unlike the record
            // of an unauthorised device, which lacks it.
            QVERIFY2(record.text.contains(QLatin1String(key)), key);
            QVERIFY2(record.value(QLatin1String(key)).isEmpty(), key);
        }
        QVERIFY(!record.battery);
        QCOMPARE(started_runs().size(), 6); // the device going away does not stop its queries
    }

    void property_values_are_kept_as_text_exactly_as_trimmed() {
        answer(listing_args(), HEADER + "S device\n");
        answer_device(QStringLiteral("S"), "  <b>Model</b> \n", "HiFone\n", "8.1.0\n", "", "");
        // The record is taken by value because the optional returned by the call is a temporary. A
        // reference into it would dangle after this line.
        const DeviceRecord record = get_adb_devices(FAKE_ADB)->at(0);
        QCOMPARE(record.value(QStringLiteral("model")), QStringLiteral("<b>Model</b>"));
        QCOMPARE(record.value(QStringLiteral("manufacturer")), QStringLiteral("HiFone"));
        QCOMPARE(record.value(QStringLiteral("android_version")), QStringLiteral("8.1.0"));
    }

    void undecodable_query_output_gives_the_fallback() {
#ifdef Q_OS_WIN
        QSKIP("Windows decodes adb's output in its ANSI code page, in which these bytes are text");
#endif
        answer(listing_args(), HEADER + "S device\n");
        // The \xc3 byte opens a two-byte UTF-8 sequence that the newline breaks off. In the last
        // two answers the bad byte stands behind a readable value, yet that value is dropped too:
        // one bad byte discards the whole output.
        answer_device(QStringLiteral("S"), "M\n", "\xc3\n", "14\n", "Physical size: 1080x2400 \xff\n",
                      "level: 50 \xfe\n");
        const DeviceRecord record = get_adb_devices(FAKE_ADB)->at(0);
        QCOMPARE(record.value(QStringLiteral("model")), QStringLiteral("M"));
        QCOMPARE(record.value(QStringLiteral("manufacturer")), QString());
        QCOMPARE(record.value(QStringLiteral("android_version")), QStringLiteral("14"));
        QCOMPARE(record.value(QStringLiteral("resolution")), QString());
        QVERIFY(!record.battery);
    }

    void exit_status_and_standard_error_are_not_looked_at() {
        answer(listing_args(), HEADER + "S device\n");
        answer(listing_args(), "1", ".exit");
        // If the error output were mixed into the listing, X would appear as a second device. The
        // level of 99 below does the same job for the battery, where 3 is expected.
        answer(listing_args(), "* daemon not running; starting now at tcp:5037\nX device\n", ".stderr");
        answer_device(QStringLiteral("S"), "M\n", "Maker\n", "14\n", "Physical size: 720x1280\n",
                      "level: 3\n");
        answer(battery_args(QStringLiteral("S")), "255", ".exit");
        answer(battery_args(QStringLiteral("S")), "level: 99\n", ".stderr");
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        QVERIFY(devices && devices->size() == 1);
        QCOMPARE(devices->at(0).serial(), QStringLiteral("S"));
        QCOMPARE(devices->at(0).battery, std::optional<int>(3));
    }

    void unauthorised_devices_cost_no_query() {
        // B keeps the model its listing line carries, while A has none and gets no fallback to its
        // serial.
        answer(listing_args(), HEADER + "A unauthorized\nB unauthorized model:Known\n");
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        QVERIFY(devices && devices->size() == 2);
        QVERIFY(!devices->at(0).text.contains(QStringLiteral("model")));
        QCOMPARE(devices->at(1).value(QStringLiteral("model")), QStringLiteral("Known"));
        QCOMPARE(started_runs(), QStringList{listing_args().join(u'_')});
    }

    void duplicate_serials_give_two_records() {
        answer(listing_args(), HEADER + "S device\nS device\n");
        answer_device(QStringLiteral("S"), "M\n", "Maker\n", "14\n", "", "level: 1\n");
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        QVERIFY(devices && devices->size() == 2);
        QCOMPARE(devices->at(0), devices->at(1));
        // One listing and five queries for each of the two records: results are not reused for a
        // repeated serial.
        QCOMPARE(started_runs().size(), 11);
    }

    void no_device_gives_the_empty_list() {
        answer(listing_args(), HEADER);
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        // An empty list and no value mean different things: the first says that no devices were
        // found, the second that the listing could not be decoded.
        QVERIFY(devices.has_value());
        QVERIFY(devices->isEmpty());
    }

    void adb_that_cannot_start_gives_the_empty_list() {
        const std::optional<DeviceList> missing =
            get_adb_devices(answers_->filePath(QStringLiteral("no-adb")));
        QVERIFY(missing.has_value());
        QVERIFY(missing->isEmpty());

#ifdef Q_OS_WIN
        // Windows has no execute bit: a file that holds no program.
        const QString not_executable = answers_->filePath(QStringLiteral("adb.exe"));
        test::ScopedHost::make_file(not_executable, "not a program\n");
#else
        const QString not_executable = answers_->filePath(QStringLiteral("adb"));
        // Works on a copy, because taking the execute right from the fake itself would break the
        // tests that run after this one.
        QVERIFY(QFile::copy(FAKE_ADB, not_executable));
        QVERIFY(QFile::setPermissions(not_executable, QFile::ReadOwner | QFile::WriteOwner));
#endif
        // With a usable listing in place, an empty result can come only from the program not
        // starting.
        answer(listing_args(), HEADER + "S device\n");
        const std::optional<DeviceList> refused = get_adb_devices(not_executable);
        QVERIFY(refused.has_value());
        QVERIFY(refused->isEmpty());
    }

    // Killed once it has written more than any answer: a failed run, like one that cannot start.
    void a_listing_longer_than_any_answer_gives_the_empty_list() {
        // The device line lies at the very start, well within the limit, and must still not be
        // used.
        answer(listing_args(), HEADER + "S device\n" + QByteArray(RUN_OUTPUT_LIMIT_BYTES, '\n'));
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        QVERIFY(devices.has_value());
        QVERIFY(devices->isEmpty());
        QCOMPARE(started_runs().size(), 1);
    }

    void undecodable_listing_is_an_error() {
#ifdef Q_OS_WIN
        QSKIP("Windows decodes adb's output in its ANSI code page, in which these bytes are text");
#endif
        // The \xe9 byte opens a three-byte sequence in UTF-8, and the newline after it makes the
        // text invalid. Unlike a bad query answer, which costs one field, this makes the whole
        // result fail, and no device is queried.
        answer(listing_args(), HEADER + "S device model:Caf\xe9\n");
        QVERIFY(!get_adb_devices(FAKE_ADB).has_value());
        QCOMPARE(started_runs().size(), 1);
    }

    // The real time-outs: a run that never ends is killed, not left behind.
    void a_listing_that_hangs_is_killed_and_gives_the_empty_list() {
        hang(listing_args());
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        QVERIFY(devices.has_value());
        QVERIFY(devices->isEmpty());
        const QStringList runs = log();
        // The start line and the hang line. A run that ended by itself would have logged an end.
        QCOMPARE(runs.size(), 2);
        QVERIFY(runs.at(1).startsWith(u"hang devices_-l "));
        // The line reads "hang", the key and the process id. The key is joined with underscores
        // and holds no space, so everything from field 2 on, counting from 0, is the id.
        const qint64 pid = runs.at(1).section(u' ', 2).toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(test::process_is_gone(pid)); // killed and reaped
    }

    void a_query_that_hangs_gives_its_fallback_and_the_next_query_runs() {
        answer(listing_args(), HEADER + "S device model:FromListing\n");
        // The model answer is empty and the run hangs as well, so the model comes from the listing
        // token while the four queries after it still deliver.
        answer_device(QStringLiteral("S"), "", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 60\n");
        hang(prop_args(QStringLiteral("S"), "ro.product.model"));
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB);
        QVERIFY(devices && devices->size() == 1);
        const DeviceRecord& record = devices->at(0);
        QCOMPARE(record.value(QStringLiteral("model")), QStringLiteral("FromListing"));
        QCOMPARE(record.value(QStringLiteral("manufacturer")), QStringLiteral("Maker"));
        QCOMPARE(record.value(QStringLiteral("android_version")), QStringLiteral("14"));
        QCOMPARE(record.value(QStringLiteral("resolution")), QStringLiteral("1x2"));
        QCOMPARE(record.battery, std::optional<int>(60));
        QCOMPARE(started_runs().size(), 6);
    }

    void short_time_outs_apply_to_every_query() {
        answer(listing_args(), HEADER + "S device\n");
        // The keys are joined already, so the files are made directly and not through hang(),
        // which takes an argument list.
        for (const QString& key : all_query_args(QStringLiteral("S")))
            test::ScopedHost::make_file(answers_->filePath(key + QStringLiteral(".hang")));
        // The queries run one after another, so the waits of all five add up and the limits given
        // here decide how long the test takes.
        const std::optional<DeviceList> devices = get_adb_devices(FAKE_ADB, {5s, 1s});
        QVERIFY(devices && devices->size() == 1);
        QCOMPARE(devices->at(0).value(QStringLiteral("model")), QStringLiteral("S"));
        QVERIFY(!devices->at(0).battery);
        QCOMPARE(started_runs().size(), 6);
    }

    // Fetch workers are not serialised: enumerations overlap and must not disturb one another. Plain
    // threads rather than start_worker(): QThread's own start-up and shutdown look racy to
    // ThreadSanitizer (it cannot see Qt's futex locks), which would drown out what is tested here.
    void overlapping_enumerations_each_get_the_whole_list() {
        answer(listing_args(), HEADER + "A device\nB unauthorized\nC device\n");
        answer_device(QStringLiteral("A"), "MA\n", "Maker\n", "14\n", "Physical size: 1x2\n", "level: 10\n");
        answer_device(QStringLiteral("C"), "MC\n", "Maker\n", "13\n", "Physical size: 3x4\n", "level: 20\n");
        // Sized before the threads start: each one writes to its own element through a reference,
        // which a vector that grew later would leave dangling.
        std::vector<std::optional<DeviceList>> results(4);
        std::vector<std::thread> threads;
        for (std::optional<DeviceList>& result : results)
            threads.emplace_back([&result] { result = get_adb_devices(FAKE_ADB); });
        // All threads are joined before the first check. A failing QVERIFY returns from the
        // function at once, and destroying a thread that is still joinable ends the program.
        for (std::thread& thread : threads)
            thread.join();
        for (const std::optional<DeviceList>& devices : results) {
            QVERIFY(devices && devices->size() == 3);
            QCOMPARE(devices->at(0).value(QStringLiteral("model")), QStringLiteral("MA"));
            QCOMPARE(devices->at(2).battery, std::optional<int>(20));
        }
        // A and C are queried and B is not, so each enumeration makes 1 + 5 * 2 = 11 runs, 44 in
        // all. Their order in the log is open here, so only the number is compared.
        QCOMPARE(started_runs().size(), 4 * 11);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(AdbDevicesTest)
#include "tst_adb_devices.moc"
