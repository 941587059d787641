#include "support/TestHost.h"
#include "tools/CreationFlags.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

[[maybe_unused]] int mode_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

const QStringList WIN_ADB{u"tools"_s, u"windows"_s, u"scrcpy"_s, u"adb.exe"_s};
const QStringList WIN_SCRCPY{u"tools"_s, u"windows"_s, u"scrcpy"_s, u"scrcpy.exe"_s};
const QStringList MAC_ADB{u"tools"_s, u"macos"_s, u"platform-tools"_s, u"adb"_s};
const QStringList MAC_SCRCPY{u"tools"_s, u"macos"_s, u"scrcpy"_s, u"scrcpy"_s};

} // namespace

class TestToolLocator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookup_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("layout"); // which files exist: "win", "mac", "mac-adb", "mac-dirs", "none"
        QTest::addColumn<bool>("adb_found");
        QTest::addColumn<bool>("scrcpy_found");
        QTest::newRow("windows, both present") << u"Windows"_s << u"win"_s << true << true;
        QTest::newRow("windows, macOS layout only") << u"Windows"_s << u"mac"_s << false << false;
        QTest::newRow("darwin, both present") << u"Darwin"_s << u"mac"_s << true << true;
        QTest::newRow("darwin, only adb") << u"Darwin"_s << u"mac-adb"_s << true << false;
        QTest::newRow("darwin, directories named like the tools")
            << u"Darwin"_s << u"mac-dirs"_s << false << false;
        QTest::newRow("darwin, nothing") << u"Darwin"_s << u"none"_s << false << false;
        QTest::newRow("linux never looks") << u"Linux"_s << u"mac"_s << false << false;
        QTest::newRow("other system never looks") << u"FreeBSD"_s << u"win"_s << false << false;
    }
    void lookup() {
        QFETCH(QString, system);
        QFETCH(QString, layout);
        QFETCH(bool, adb_found);
        QFETCH(bool, scrcpy_found);
        test::ScopedHost h(system);
        // Place files with the separator of the host under test, as the look-up builds its path.
        auto place = [&](const QStringList& parts, bool as_dir = false) {
            const QString path = h.path(parts);
            return as_dir ? test::ScopedHost::make_dir(path) : test::ScopedHost::make_file(path, {}, 0644);
        };
        QStringList created;
        if (layout == u"win") {
            created << place(WIN_ADB) << place(WIN_SCRCPY);
        } else if (layout == u"mac") {
            created << place(MAC_ADB) << place(MAC_SCRCPY);
        } else if (layout == u"mac-adb") {
            created << place(MAC_ADB);
        } else if (layout == u"mac-dirs") {
            place(MAC_ADB, true);
            place(MAC_SCRCPY, true);
        }

        const auto adb = _find_bundled_adb();
        const auto scrcpy = _find_bundled_scrcpy();
        QCOMPARE(adb.has_value(), adb_found);
        QCOMPARE(scrcpy.has_value(), scrcpy_found);
        if (adb) {
            QVERIFY(!adb->isEmpty());
            QCOMPARE(*adb, h.path(system == u"Windows" ? WIN_ADB : MAC_ADB));
        }
        if (scrcpy)
            QCOMPARE(*scrcpy, h.path(system == u"Windows" ? WIN_SCRCPY : MAC_SCRCPY));
#ifndef Q_OS_WIN
        // Only a macOS look-up that finds a tool may change its mode.
        for (const QString& path : std::as_const(created)) {
            const bool changed = system == u"Darwin";
            QCOMPARE(mode_of(path), changed ? 0755 : 0644);
        }
#endif
    }

#ifndef Q_OS_WIN
    // Permission bits and symbolic links are POSIX matters.
    void symlink_counts_and_its_target_is_changed() {
        test::ScopedHost h(u"Darwin"_s);
        const QString target = test::ScopedHost::make_file(h.path({u"elsewhere"_s, u"adb-real"_s}), {}, 0644);
        const QString link = h.path(MAC_ADB);
        test::ScopedHost::make_dir(h.path({u"tools"_s, u"macos"_s, u"platform-tools"_s}));
        QVERIFY(QFile::link(target, link));
        QCOMPARE(_find_bundled_adb(), std::optional<QString>(link));
        QCOMPARE(mode_of(target), 0755);
    }

    void dangling_symlink_is_missing() {
        test::ScopedHost h(u"Darwin"_s);
        test::ScopedHost::make_dir(h.path({u"tools"_s, u"macos"_s, u"scrcpy"_s}));
        QVERIFY(QFile::link(h.path({u"nowhere"_s}), h.path(MAC_SCRCPY)));
        QVERIFY(!_find_bundled_scrcpy());
    }

    void ensure_executable_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("644") << 0644 << 0755;
        QTest::newRow("600") << 0600 << 0711;
        QTest::newRow("640") << 0640 << 0751;
        QTest::newRow("674") << 0674 << 0775;
        QTest::newRow("700 untouched") << 0700 << 0700;
        QTest::newRow("744 untouched") << 0744 << 0744;
        QTest::newRow("710 untouched") << 0710 << 0710;
        QTest::newRow("set-user-ID kept") << 04644 << 04755;
        QTest::newRow("sticky and set-group-ID kept") << 03640 << 03751;
    }
    void ensure_executable() {
        QFETCH(int, before);
        QFETCH(int, after);
        test::ScopedHost h(u"Darwin"_s);
        const QString file = test::ScopedHost::make_file(h.path({u"tool"_s}), {}, before);
        QCOMPARE(mode_of(file), before);
        QVERIFY(_ensure_executable(file));
        QCOMPARE(mode_of(file), after);
    }

#endif

    void ensure_executable_reports_a_missing_file() {
        test::ScopedHost h(u"Darwin"_s);
        QVERIFY(!_ensure_executable(h.path({u"gone"_s})));
    }

    void creation_flags_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<uint>("flags");
        QTest::newRow("windows") << u"Windows"_s << 0x08000000u;
        QTest::newRow("darwin") << u"Darwin"_s << 0u;
        QTest::newRow("linux") << u"Linux"_s << 0u;
    }
    void creation_flags() {
        QFETCH(QString, system);
        QFETCH(uint, flags);
        test::ScopedHost h(system);
        QCOMPARE(uint(_creation_flags()), flags);
    }
};

QTEST_GUILESS_MAIN(TestToolLocator)
#include "tst_tool_locator.moc"
