#include "core/tools/ToolLayout.h"

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(lumivo::ToolSearch)

class TestToolLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expected_location_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("adb");
        QTest::addColumn<QString>("location");
        QTest::newRow("windows adb") << u"Windows"_s << true << u"tools\\windows\\scrcpy\\adb.exe"_s;
        QTest::newRow("windows scrcpy") << u"Windows"_s << false << u"tools\\windows\\scrcpy\\scrcpy.exe"_s;
        QTest::newRow("darwin adb") << u"Darwin"_s << true << u"tools/macos/platform-tools/adb"_s;
        QTest::newRow("darwin scrcpy") << u"Darwin"_s << false << u"tools/macos/scrcpy/scrcpy"_s;
        // Linux takes scrcpy's Linux release, which carries adb beside scrcpy.
        QTest::newRow("linux adb") << u"Linux"_s << true << u"tools/linux/scrcpy/adb"_s;
        QTest::newRow("linux scrcpy") << u"Linux"_s << false << u"tools/linux/scrcpy/scrcpy"_s;
        // Any other system is told the macOS layout, in its own separators.
        QTest::newRow("other system adb") << u"FreeBSD"_s << true << u"tools/macos/platform-tools/adb"_s;
        QTest::newRow("other system scrcpy") << u"FreeBSD"_s << false << u"tools/macos/scrcpy/scrcpy"_s;
    }
    void expected_location() {
        QFETCH(QString, system);
        QFETCH(bool, adb);
        QFETCH(QString, location);
        const Host h{system, u"/opt/lumivo"_s};
        const BundledTool tool = adb ? BundledTool::adb : BundledTool::scrcpy;
        QCOMPARE(expected_tool_location(tool, h), location);
        // The locator looks in the same place, below the resource directory.
        QCOMPARE(h.join({h.script_dir, location}), h.join(QStringList{h.tools_dir()} + tool_layout(tool, h)));
    }

    void search_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<ToolSearch>("search");
        QTest::newRow("windows") << u"Windows"_s << ToolSearch::tools_folder;
        QTest::newRow("darwin") << u"Darwin"_s << ToolSearch::tools_folder;
        QTest::newRow("linux") << u"Linux"_s << ToolSearch::tools_folder_then_path;
        QTest::newRow("other system") << u"FreeBSD"_s << ToolSearch::nowhere;
        QTest::newRow("unknown system") << QString() << ToolSearch::nowhere;
    }
    void search() {
        QFETCH(QString, system);
        QFETCH(ToolSearch, search);
        QCOMPARE(tool_search(Host{system, u"/opt/lumivo"_s}), search);
    }

    // The name looked up on PATH is the file name in the tools folder.
    void path_names_data() {
        QTest::addColumn<bool>("adb");
        QTest::addColumn<QString>("name");
        QTest::newRow("adb") << true << u"adb"_s;
        QTest::newRow("scrcpy") << false << u"scrcpy"_s;
    }
    void path_names() {
        QFETCH(bool, adb);
        QFETCH(QString, name);
        const Host h{u"Linux"_s, u"/opt/lumivo"_s};
        QCOMPARE(tool_layout(adb ? BundledTool::adb : BundledTool::scrcpy, h).last(), name);
    }

    // What the user is told of a missing tool: the place by its full path, the folder a button
    // opens, and the name PATH is searched for, in each host's own separators.
    void full_place_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("script_dir");
        QTest::addColumn<bool>("adb");
        QTest::addColumn<QString>("full_path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<bool>("on_path");
        QTest::addColumn<bool>("searched");
        QTest::newRow("windows scrcpy")
            << u"Windows"_s << u"C:\\Lumivo"_s << false << u"C:\\Lumivo\\tools\\windows\\scrcpy\\scrcpy.exe"_s
            << u"C:\\Lumivo\\tools\\windows\\scrcpy"_s << u"scrcpy.exe"_s << false << true;
        QTest::newRow("darwin adb")
            << u"Darwin"_s << u"/Applications/Lumivo.app/Contents/Resources"_s << true
            << u"/Applications/Lumivo.app/Contents/Resources/tools/macos/platform-tools/adb"_s
            << u"/Applications/Lumivo.app/Contents/Resources/tools/macos/platform-tools"_s << u"adb"_s
            << false << true;
        QTest::newRow("linux scrcpy")
            << u"Linux"_s << u"/usr/lib/lumivo"_s << false << u"/usr/lib/lumivo/tools/linux/scrcpy/scrcpy"_s
            << u"/usr/lib/lumivo/tools/linux/scrcpy"_s << u"scrcpy"_s << true << true;
        QTest::newRow("other system")
            << u"FreeBSD"_s << u"/opt/lumivo"_s << true << u"/opt/lumivo/tools/macos/platform-tools/adb"_s
            << u"/opt/lumivo/tools/macos/platform-tools"_s << u"adb"_s << false << false;
    }
    void full_place() {
        QFETCH(QString, system);
        QFETCH(QString, script_dir);
        QFETCH(bool, adb);
        QFETCH(QString, full_path);
        QFETCH(QString, folder);
        QFETCH(QString, file_name);
        QFETCH(bool, on_path);
        QFETCH(bool, searched);
        const ToolPlace place =
            tool_place(adb ? BundledTool::adb : BundledTool::scrcpy, Host{system, script_dir});
        QCOMPARE(place.full_path, full_path);
        QCOMPARE(place.folder, folder);
        QCOMPARE(place.file_name, file_name);
        QCOMPARE(place.on_path, on_path);
        QCOMPARE(place.searched, searched);
    }
};

QTEST_GUILESS_MAIN(TestToolLayout)
#include "tst_tool_layout.moc"
