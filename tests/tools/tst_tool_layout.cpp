#include "tools/ToolLayout.h"

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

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
        // Any other system is told the macOS layout, in its own separators.
        QTest::newRow("linux adb") << u"Linux"_s << true << u"tools/macos/platform-tools/adb"_s;
        QTest::newRow("linux scrcpy") << u"Linux"_s << false << u"tools/macos/scrcpy/scrcpy"_s;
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
};

QTEST_GUILESS_MAIN(TestToolLayout)
#include "tst_tool_layout.moc"
