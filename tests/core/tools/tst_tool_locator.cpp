#include "core/tools/ToolLocator.h"
#include "support/TestHost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
const QStringList LINUX_ADB{u"tools"_s, u"linux"_s, u"scrcpy"_s, u"adb"_s};
const QStringList LINUX_SCRCPY{u"tools"_s, u"linux"_s, u"scrcpy"_s, u"scrcpy"_s};

// Where the tools folder of `system` holds `tool` ("adb" or "scrcpy").
QStringList folder_parts(const QString& system, const QString& tool) {
    const bool adb = tool == u"adb";
    if (system == u"Windows")
        return adb ? WIN_ADB : WIN_SCRCPY;
    if (system == u"Linux")
        return adb ? LINUX_ADB : LINUX_SCRCPY;
    return adb ? MAC_ADB : MAC_SCRCPY;
}

} // namespace

class TestToolLocator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lookup_data() {
        QTest::addColumn<QString>("system");
        // Which files exist in the tools folder: "win", "mac", "mac-adb", "mac-dirs", "linux", "linux-adb",
        // "linux-dirs", "none".
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("on_path"); // programs in the one folder on PATH
        // Where each tool is found: "folder", "PATH", or empty text for not found.
        QTest::addColumn<QString>("adb");
        QTest::addColumn<QString>("scrcpy");
        const QString folder = u"folder"_s;
        const QString path = u"PATH"_s;
        const QString none;
        const QStringList both{u"adb"_s, u"scrcpy"_s};
        QTest::newRow("windows, both present")
            << u"Windows"_s << u"win"_s << QStringList() << folder << folder;
        QTest::newRow("windows, macOS layout only")
            << u"Windows"_s << u"mac"_s << QStringList() << none << none;
        QTest::newRow("windows, PATH not looked at") << u"Windows"_s << u"none"_s << both << none << none;
        QTest::newRow("darwin, both present") << u"Darwin"_s << u"mac"_s << QStringList() << folder << folder;
        QTest::newRow("darwin, only adb") << u"Darwin"_s << u"mac-adb"_s << QStringList() << folder << none;
        QTest::newRow("darwin, directories named like the tools")
            << u"Darwin"_s << u"mac-dirs"_s << QStringList() << none << none;
        QTest::newRow("darwin, nothing") << u"Darwin"_s << u"none"_s << QStringList() << none << none;
        QTest::newRow("darwin, PATH not looked at") << u"Darwin"_s << u"none"_s << both << none << none;
        QTest::newRow("linux, both in the folder")
            << u"Linux"_s << u"linux"_s << QStringList() << folder << folder;
        QTest::newRow("linux, the folder before PATH")
            << u"Linux"_s << u"linux"_s << both << folder << folder;
        QTest::newRow("linux, adb in the folder, scrcpy on PATH")
            << u"Linux"_s << u"linux-adb"_s << QStringList{u"scrcpy"_s} << folder << path;
        QTest::newRow("linux, both on PATH") << u"Linux"_s << u"none"_s << both << path << path;
        QTest::newRow("linux, only adb on PATH")
            << u"Linux"_s << u"none"_s << QStringList{u"adb"_s} << path << none;
        QTest::newRow("linux, directories in the folder, tools on PATH")
            << u"Linux"_s << u"linux-dirs"_s << both << path << path;
        QTest::newRow("linux, directories named like the tools")
            << u"Linux"_s << u"linux-dirs"_s << QStringList() << none << none;
        QTest::newRow("linux, nothing") << u"Linux"_s << u"none"_s << QStringList() << none << none;
        QTest::newRow("linux, macOS layout not looked at")
            << u"Linux"_s << u"mac"_s << QStringList() << none << none;
        QTest::newRow("other system never looks")
            << u"FreeBSD"_s << u"win"_s << QStringList() << none << none;
        QTest::newRow("other system, its layout and PATH not looked at")
            << u"FreeBSD"_s << u"mac"_s << both << none << none;
        QTest::newRow("other system, the Linux layout not looked at")
            << u"FreeBSD"_s << u"linux"_s << both << none << none;
    }
    void lookup() {
        QFETCH(QString, system);
        QFETCH(QString, layout);
        QFETCH(QStringList, on_path);
        QFETCH(QString, adb);
        QFETCH(QString, scrcpy);
        test::ScopedHost h(system);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        test::ScopedPath path({bin.path()});
        for (const QString& program : std::as_const(on_path))
            test::make_program(bin.path(), program);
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
        } else if (layout == u"linux") {
            created << place(LINUX_ADB) << place(LINUX_SCRCPY);
        } else if (layout == u"linux-adb") {
            created << place(LINUX_ADB);
        } else if (layout == u"linux-dirs") {
            place(LINUX_ADB, true);
            place(LINUX_SCRCPY, true);
        }

        const auto found_adb = find_bundled_adb();
        const auto found_scrcpy = find_bundled_scrcpy();
        QCOMPARE(found_adb.has_value(), !adb.isEmpty());
        QCOMPARE(found_scrcpy.has_value(), !scrcpy.isEmpty());
        auto expected = [&](const QString& tool, const QString& where) {
            if (where == u"PATH") {
#ifdef Q_OS_WIN
                return bin.path() + u'/' + tool + u".exe"_s;
#else
                return bin.path() + u'/' + tool;
#endif
            }
            return h.path(folder_parts(system, tool));
        };
        if (found_adb) {
            QVERIFY(!found_adb->isEmpty());
            QCOMPARE(*found_adb, expected(u"adb"_s, adb));
        }
        if (found_scrcpy)
            QCOMPARE(*found_scrcpy, expected(u"scrcpy"_s, scrcpy));
#ifndef Q_OS_WIN
        // Only a look-up on macOS or Linux that finds a tool in the tools folder may change its mode.
        for (const QString& file : std::as_const(created)) {
            const bool changed = system != u"Windows" && (file == found_adb || file == found_scrcpy);
            QCOMPARE(mode_of(file), changed ? 0755 : 0644);
        }
#endif
    }

    void path_is_searched_in_order() {
        test::ScopedHost h(u"Linux"_s);
        QTemporaryDir first;
        QTemporaryDir second;
        test::ScopedPath path({first.path(), second.path()});
        const QString scrcpy = test::make_program(first.path(), u"scrcpy"_s);
        test::make_program(second.path(), u"scrcpy"_s);
        const QString adb = test::make_program(second.path(), u"adb"_s);
        QCOMPARE(find_bundled_adb(), std::optional<QString>(adb));
        QCOMPARE(find_bundled_scrcpy(), std::optional<QString>(scrcpy));
    }

    // A refresh looks again, so a package installed while the program runs is found.
    void each_look_up_reads_path_afresh() {
        test::ScopedHost h(u"Linux"_s);
        QTemporaryDir bin;
        test::ScopedPath path({bin.path()});
        QVERIFY(!find_bundled_adb());
        const QString adb = test::make_program(bin.path(), u"adb"_s);
        QCOMPARE(find_bundled_adb(), std::optional<QString>(adb));
        QTemporaryDir elsewhere;
        test::ScopedPath moved({elsewhere.path()});
        QVERIFY(!find_bundled_adb());
    }

#ifndef Q_OS_WIN
    // Permission bits and symbolic links are POSIX matters.
    void symlink_counts_and_its_target_is_changed() {
        test::ScopedHost h(u"Darwin"_s);
        const QString target = test::ScopedHost::make_file(h.path({u"elsewhere"_s, u"adb-real"_s}), {}, 0644);
        const QString link = h.path(MAC_ADB);
        test::ScopedHost::make_dir(h.path({u"tools"_s, u"macos"_s, u"platform-tools"_s}));
        QVERIFY(QFile::link(target, link));
        QCOMPARE(find_bundled_adb(), std::optional<QString>(link));
        QCOMPARE(mode_of(target), 0755);
    }

    // Debian's /usr/bin/adb is a link into /usr/lib/android-sdk; the link's own path is what scrcpy is
    // given, and a program on PATH keeps its mode whatever it is.
    void path_entries_count_only_as_executable_files() {
        test::ScopedHost h(u"Linux"_s);
        QTemporaryDir bin;
        QTemporaryDir real;
        test::ScopedPath path({bin.path()});
        const QString target = test::make_program(real.path(), u"adb-real"_s);
        const QString link = bin.path() + u"/adb"_s;
        QVERIFY(QFile::link(target, link));
        QCOMPARE(find_bundled_adb(), std::optional<QString>(link));

        const QString scrcpy = test::make_program(bin.path(), u"scrcpy"_s, 0644);
        QVERIFY(!find_bundled_scrcpy());
        QCOMPARE(mode_of(scrcpy), 0644);
        QFile::remove(scrcpy);
        test::ScopedHost::make_dir(scrcpy);
        QVERIFY(!find_bundled_scrcpy());
    }

    void linux_folder_symlink_counts_and_its_target_is_changed() {
        test::ScopedHost h(u"Linux"_s);
        QTemporaryDir bin;
        test::ScopedPath path({bin.path()});
        const QString target =
            test::ScopedHost::make_file(h.path({u"elsewhere"_s, u"scrcpy-real"_s}), {}, 0600);
        const QString link = h.path(LINUX_SCRCPY);
        test::ScopedHost::make_dir(h.path({u"tools"_s, u"linux"_s, u"scrcpy"_s}));
        QVERIFY(QFile::link(target, link));
        QCOMPARE(find_bundled_scrcpy(), std::optional<QString>(link));
        QCOMPARE(mode_of(target), 0711);
    }

    void dangling_symlink_is_missing() {
        test::ScopedHost h(u"Darwin"_s);
        test::ScopedHost::make_dir(h.path({u"tools"_s, u"macos"_s, u"scrcpy"_s}));
        QVERIFY(QFile::link(h.path({u"nowhere"_s}), h.path(MAC_SCRCPY)));
        QVERIFY(!find_bundled_scrcpy());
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
        QVERIFY(make_executable(file));
        QCOMPARE(mode_of(file), after);
    }

#endif

    void ensure_executable_reports_a_missing_file() {
        test::ScopedHost h(u"Darwin"_s);
        QVERIFY(!make_executable(h.path({u"gone"_s})));
    }
};

QTEST_GUILESS_MAIN(TestToolLocator)
#include "tst_tool_locator.moc"
