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
};

QTEST_GUILESS_MAIN(TestToolLayout)
#include "tst_tool_layout.moc"
