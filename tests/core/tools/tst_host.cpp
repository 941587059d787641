/*
 * Checks the naming and path rules of Host for each system on whatever machine runs the tests. The
 * system, the program folder and the paths are passed in as plain text, so the Windows rules are
 * tested on Linux and the other way round. No files need to exist.
 */
#include "core/tools/Host.h"

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

class TestHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // "FreeBSD" shows that the name is not just the kernel's with a capital first letter, and
    // "winnt" that the two can differ altogether.
    void system_name_data() {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("system");
        QTest::newRow("windows") << u"winnt"_s << u"Windows"_s;
        QTest::newRow("macos") << u"darwin"_s << u"Darwin"_s;
        QTest::newRow("linux") << u"linux"_s << u"Linux"_s;
        QTest::newRow("freebsd") << u"freebsd"_s << u"FreeBSD"_s;
    }
    void system_name() {
        QFETCH(QString, kernel);
        QFETCH(QString, system);
        QCOMPARE(Host::system_name(kernel), system);
    }

    void resource_dir_data() {
        QTest::addColumn<QString>("app_dir");
        QTest::addColumn<QString>("resources");
        QTest::newRow("plain folder") << u"/opt/lumivo"_s << u"/opt/lumivo"_s;
        // In a bundle the resources lie beside the program folder, so the last part, MacOS, is
        // replaced.
        QTest::newRow("macOS bundle") << u"/Applications/Lumivo.app/Contents/MacOS"_s
                                      << u"/Applications/Lumivo.app/Contents/Resources"_s;
        // Ending in Contents/MacOS is not enough: the folder above must end in .app, or the path
        // stays as it is.
        QTest::newRow("not a bundle") << u"/opt/app/Contents/MacOS"_s << u"/opt/app/Contents/MacOS"_s;
    }
    void resource_dir() {
        QFETCH(QString, app_dir);
        QFETCH(QString, resources);
        QCOMPARE(Host::resource_dir(app_dir), resources);
    }

    void separators_and_dir_part_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("tools");
        QTest::newRow("windows") << u"Windows"_s << u"C:\\Lumivo\\tools\\windows\\scrcpy\\adb.exe"_s
                                 << u"C:\\Lumivo\\tools\\windows\\scrcpy"_s << u"R\\tools"_s;
        // Windows accepts both slashes, so either can mark the last part.
        QTest::newRow("windows forward slash")
            << u"Windows"_s << u"C:/Lumivo/scrcpy.exe"_s << u"C:/Lumivo"_s << u"R\\tools"_s;
        QTest::newRow("darwin") << u"Darwin"_s << u"/A/tools/macos/scrcpy/scrcpy"_s
                                << u"/A/tools/macos/scrcpy"_s << u"R/tools"_s;
        // Elsewhere a backslash is an ordinary character in a file name, so the cut falls at the
        // slash before "b\c".
        QTest::newRow("darwin backslash is a name") << u"Darwin"_s << u"/A/b\\c"_s << u"/A"_s << u"R/tools"_s;
        // Cutting before the only slash would leave an empty folder; the root keeps it.
        QTest::newRow("root") << u"Linux"_s << u"/adb"_s << u"/"_s << u"R/tools"_s;
    }
    void separators_and_dir_part() {
        QFETCH(QString, system);
        QFETCH(QString, path);
        QFETCH(QString, dir);
        QFETCH(QString, tools);
        // "R" takes the place of the resource folder, so tools_dir() shows which separator was
        // used to join it.
        const Host h{system, u"R"_s};
        QCOMPARE(h.dir_part(path), dir);
        QCOMPARE(h.tools_dir(), tools);
        QCOMPARE(h.path_list_separator(), system == u"Windows" ? QLatin1Char(';') : QLatin1Char(':'));
    }
};

QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
