/*
 * Table tests for three functions around adb's version number: reading it from the client's
 * output, writing it as text, and choosing which adb a mirror uses when a server is already
 * running. The number is the last part of "1.0.N", held as an optional int. Since a table column
 * carries a plain int, known() and table_value() translate between the optional and -1 on the way
 * in and out. The rows spell out the accepted format and the order in which the choice looks at
 * owner and versions.
 */
#include "core/adb/AdbVersion.h"

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// -1 in a table for "no value".
std::optional<int> known(int value) {
    // 0 is a real version here; negative numbers alone stand for a missing one.
    return value < 0 ? std::nullopt : std::optional<int>(value);
}

// The way back from known(): a missing value becomes -1, so QCOMPARE can compare and print it as
// an int.
int table_value(const std::optional<int>& value) {
    return value.value_or(-1);
}

} // namespace

class TestAdbVersion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void client_version_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("expected");
        // The number comes from the end of "1.0.41", giving 41; the "Version 34.0.5" line below it
        // has no say.
        QTest::newRow("platform-tools 34") << QByteArray("Android Debug Bridge version 1.0.41\n"
                                                         "Version 34.0.5-10900879\n"
                                                         "Installed as /opt/platform-tools/adb\n")
                                           << 41;
        QTest::newRow("platform-tools 35, with the system it runs on")
            << QByteArray("Android Debug Bridge version 1.0.41\n"
                          "Version 35.0.1-11580240\n"
                          "Installed as /home/me/Android/Sdk/platform-tools/adb\n"
                          "Running on Linux 6.5.0-35-generic (x86_64)\n")
            << 41;
        QTest::newRow("an old adb with its revision") << QByteArray("Android Debug Bridge version 1.0.39\n"
                                                                    "Revision 3db08f2c6889-android\n")
                                                      << 39;
        QTest::newRow("Debian's adb") << QByteArray("Android Debug Bridge version 1.0.32\n"
                                                    "Revision debian\n")
                                      << 32;
        // The carriage return before the line feed must not count as text after the number.
        QTest::newRow("Windows line ends") << QByteArray("Android Debug Bridge version 1.0.41\r\n"
                                                         "Version 34.0.5-10900879\r\n"
                                                         "Installed as C:\\platform-tools\\adb.exe\r\n")
                                           << 41;
        QTest::newRow("the first line alone, no line end")
            << QByteArray("Android Debug Bridge version 1.0.40") << 40;
        QTest::newRow("spaces after the number")
            << QByteArray("Android Debug Bridge version 1.0.41  \n") << 41;
        // Five digits are the most that is accepted: 99999 is read, while 123456 in the next row
        // gives no value instead of being cut to 12345.
        QTest::newRow("five digits") << QByteArray("Android Debug Bridge version 1.0.99999\n") << 99999;
        QTest::newRow("six digits") << QByteArray("Android Debug Bridge version 1.0.123456\n") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("a line end alone") << QByteArray("\n") << -1;
        QTest::newRow("another program") << QByteArray("Usage: adb [options]\n") << -1;
        // The length is passed because the bytes hold a zero, where the constructor would
        // otherwise stop. The literal is split after \x7f since E is a hex digit and would be
        // drawn into the escape.
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\x00\xff\xfe",
                                              10)
                                << -1;
        QTest::newRow("no number") << QByteArray("Android Debug Bridge version 1.0.\n") << -1;
        QTest::newRow("another major version") << QByteArray("Android Debug Bridge version 2.0.41\n") << -1;
        // Spaces may follow the number, as a row above shows, but other text makes the whole line
        // invalid.
        QTest::newRow("text after the number")
            << QByteArray("Android Debug Bridge version 1.0.41-rc1\n") << -1;
        QTest::newRow("spaces before the line")
            << QByteArray("  Android Debug Bridge version 1.0.41\n") << -1;
        QTest::newRow("other case") << QByteArray("android debug bridge version 1.0.41\n") << -1;
        // The version line counts as the first line alone; it is not searched for further down,
        // not even after an empty line.
        QTest::newRow("the version line second") << QByteArray("adb: warning: cannot read the settings\n"
                                                               "Android Debug Bridge version 1.0.41\n")
                                                 << -1;
        QTest::newRow("the version line after an empty line")
            << QByteArray("\nAndroid Debug Bridge version 1.0.41\n") << -1;
        QTest::newRow("the platform-tools line first") << QByteArray("Version 34.0.5-10900879\n"
                                                                     "Android Debug Bridge version 1.0.41\n")
                                                       << -1;
    }
    void client_version() {
        QFETCH(QByteArray, output);
        QFETCH(int, expected);
        QCOMPARE(table_value(parse_adb_client_version(output)), expected);
    }

    // The opposite direction: 41 becomes "1.0.41", and 0 is written out like other numbers instead
    // of standing for a missing version.
    void version_text_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("expected");
        QTest::newRow("41") << 41 << u"1.0.41"_s;
        QTest::newRow("39") << 39 << u"1.0.39"_s;
        QTest::newRow("0") << 0 << u"1.0.0"_s;
    }
    void version_text() {
        QFETCH(int, version);
        QFETCH(QString, expected);
        QCOMPARE(adb_version_text(version), expected);
    }

    // The platform is a column, so the Windows and POSIX naming rules are both tested on whatever
    // system runs the test. has_owner keeps "no owner known" apart from an owner path. The last
    // two columns are the expected outcome.
    void mirror_adb_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("has_owner");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("server");
        QTest::addColumn<bool>("owner_chosen");
        QTest::addColumn<bool>("restarts");

        // A server owned by a program named adb is served with that same adb, so 41 against 39
        // needs no restart.
        QTest::newRow("posix adb, versions differ")
            << false << true << u"/usr/lib/android-sdk/adb"_s << 41 << 39 << true << false;
        QTest::newRow("posix adb, versions equal")
            << false << true << u"/usr/bin/adb"_s << 41 << 41 << true << false;
        // The owner's name settles it before the versions are looked at, so unknown versions
        // change nothing.
        QTest::newRow("posix adb, versions unknown")
            << false << true << u"/usr/bin/adb"_s << -1 << -1 << true << false;
        QTest::newRow("windows adb.exe")
            << true << true << u"C:/Android/platform-tools/adb.exe"_s << 41 << 39 << true << false;
        // On Windows the case of the name does not matter and ".exe" may be missing; both kinds of
        // slash separate folders.
        QTest::newRow("windows ADB.EXE")
            << true << true << u"C:/ANDROID/ADB.EXE"_s << 41 << 39 << true << false;
        QTest::newRow("windows Adb without .exe")
            << true << true << u"C:/tools/Adb"_s << 41 << 39 << true << false;
        QTest::newRow("windows adb.exe with backslashes")
            << true << true << u"C:\\Users\\me\\AppData\\Local\\Android\\Sdk\\platform-tools\\adb.exe"_s << 41
            << 39 << true << false;
        // On POSIX the file name must be exactly "adb", in this case and with no ending.
        QTest::newRow("posix adb.exe") << false << true << u"/opt/adb.exe"_s << 41 << 39 << false << true;
        QTest::newRow("posix ADB") << false << true << u"/opt/ADB"_s << 41 << 39 << false << true;
        // Just a final ".exe" may be dropped, so "adb.exe.bak" is another program.
        QTest::newRow("windows adb.exe.bak")
            << true << true << u"C:/tools/adb.exe.bak"_s << 41 << 39 << false << true;
        // With an owner that is not adb the bundled adb is chosen, and the server restarts if the
        // versions differ.
        QTest::newRow("java, versions differ")
            << false << true << u"/usr/bin/java"_s << 41 << 39 << false << true;
        QTest::newRow("java, versions equal")
            << false << true << u"/usr/bin/java"_s << 41 << 41 << false << false;
        QTest::newRow("a test program")
            << false << true << u"/build/tests/tst_x"_s << 41 << 40 << false << true;
        QTest::newRow("a name that starts with adb")
            << false << true << u"/usr/bin/adbd"_s << 41 << 39 << false << true;
        QTest::newRow("windows java.exe")
            << true << true << u"C:/Program Files/Java/bin/java.exe"_s << 41 << 39 << false << true;
        // The last part of the path decides; a folder called adb does not make "server" an adb.
        QTest::newRow("a folder named adb")
            << false << true << u"/opt/adb/server"_s << 41 << 39 << false << true;
        // Without an owner the versions alone decide about the restart.
        QTest::newRow("no owner, versions differ")
            << false << false << QString() << 41 << 39 << false << true;
        QTest::newRow("no owner, versions equal")
            << false << false << QString() << 41 << 41 << false << false;
        // A restart needs both versions: with one unknown, a difference cannot be told and the
        // server is left running.
        QTest::newRow("no owner, client unknown")
            << false << false << QString() << -1 << 39 << false << false;
        QTest::newRow("no owner, server unknown")
            << false << false << QString() << 41 << -1 << false << false;
        // Here the server is the newer one, 41 against 40: being different is what counts, not
        // which is higher.
        QTest::newRow("no owner on windows, versions differ")
            << true << false << QString() << 40 << 41 << false << true;
    }
    // Feeds -1 in as a missing version and has_owner == false as a missing path, then checks the
    // path, the restart and the versions carried along.
    void mirror_adb() {
        QFETCH(bool, windows);
        QFETCH(bool, has_owner);
        QFETCH(QString, owner);
        QFETCH(int, client);
        QFETCH(int, server);
        QFETCH(bool, owner_chosen);
        QFETCH(bool, restarts);
        const QString bundled = u"/app/tools/adb"_s;
        const MirrorAdb choice =
            choose_mirror_adb(bundled, known(client), known(server),
                              has_owner ? std::optional<QString>(owner) : std::nullopt, windows);
        QCOMPARE(choice.adb, owner_chosen ? owner : bundled);
        QCOMPARE(choice.restarts_server(), restarts);
        if (owner_chosen) {
            // The server's own adb speaks its version: nothing is left to tell the user.
            QCOMPARE(table_value(choice.server_version), -1);
            QCOMPARE(table_value(choice.client_version), -1);
        } else {
            // With the bundled adb both versions come through unchanged, -1 included, even where
            // no restart follows.
            QCOMPARE(table_value(choice.server_version), server);
            QCOMPARE(table_value(choice.client_version), client);
        }
    }
};

QTEST_GUILESS_MAIN(TestAdbVersion)
#include "tst_adb_version.moc"
