#include "core/tools/ToolEnvironment.h"
#include "support/TestHost.h"

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

using Env = QMap<QString, QString>;
Q_DECLARE_METATYPE(Env)

class TestToolEnvironment : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windows_data() {
        QTest::addColumn<Env>("base");
        QTest::addColumn<Env>("expected");
        const QString W = u"C:\\L\\tools\\windows\\scrcpy"_s;
        const QString adb = W + u"\\adb.exe"_s;
        QTest::newRow("PATH upper case")
            << Env{{u"PATH"_s, u"P1;P2"_s}, {u"HOME"_s, u"h"_s}}
            << Env{{u"PATH"_s, W + u";"_s + W + u";P1;P2"_s}, {u"HOME"_s, u"h"_s}, {u"ADB"_s, adb}};
        QTest::newRow("Path keeps its spelling, one variable")
            << Env{{u"Path"_s, u"P"_s}} << Env{{u"Path"_s, W + u";"_s + W + u";P"_s}, {u"ADB"_s, adb}};
        QTest::newRow("no PATH ends with the separator")
            << Env{} << Env{{u"PATH"_s, W + u";"_s + W + u";"_s}, {u"ADB"_s, adb}};
        QTest::newRow("inherited adb replaced whatever its case")
            << Env{{u"adb"_s, u"C:\\old\\adb.exe"_s}, {u"PATH"_s, u"P"_s}}
            << Env{{u"adb"_s, adb}, {u"PATH"_s, W + u";"_s + W + u";P"_s}};
        QTest::newRow("no DYLD on Windows")
            << Env{{u"PATH"_s, u"P"_s}} << Env{{u"PATH"_s, W + u";"_s + W + u";P"_s}, {u"ADB"_s, adb}};
    }
    void windows() {
        QFETCH(Env, base);
        QFETCH(Env, expected);
        test::ScopedHost h(u"Windows"_s);
        const QString W = u"C:\\L\\tools\\windows\\scrcpy"_s;
        QCOMPARE(build_env(W + u"\\adb.exe"_s, W + u"\\scrcpy.exe"_s, base), expected);
    }

    void darwin_data() {
        QTest::addColumn<Env>("base");
        QTest::addColumn<bool>("with_lib");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("dyld"); // "<absent>" when the variable must not exist
        QTest::newRow("S:A:P") << Env{{u"PATH"_s, u"/usr/bin:/bin"_s}} << false << u"S:A:/usr/bin:/bin"_s
                               << u"<absent>"_s;
        QTest::newRow("no PATH, trailing separator") << Env{} << false << u"S:A:"_s << u"<absent>"_s;
        QTest::newRow("empty PATH, trailing separator")
            << Env{{u"PATH"_s, QString()}} << false << u"S:A:"_s << u"<absent>"_s;
        QTest::newRow("lib folder, nothing inherited") << Env{} << true << u"S:A:"_s << u"L:"_s;
        QTest::newRow("lib folder, inherited value")
            << Env{{u"DYLD_LIBRARY_PATH"_s, u"/x"_s}} << true << u"S:A:"_s << u"L:/x"_s;
        QTest::newRow("no lib folder, inherited value kept")
            << Env{{u"DYLD_LIBRARY_PATH"_s, u"/x"_s}} << false << u"S:A:"_s << u"/x"_s;
        QTest::newRow("case matters off Windows")
            << Env{{u"Path"_s, u"/p"_s}} << false << u"S:A:"_s << u"<absent>"_s;
    }
    void darwin() {
        QFETCH(Env, base);
        QFETCH(bool, with_lib);
        QFETCH(QString, path);
        QFETCH(QString, dyld);
        test::ScopedHost h(u"Darwin"_s);
        const QString S = h.path({u"tools"_s, u"macos"_s, u"scrcpy"_s});
        const QString A = h.path({u"tools"_s, u"macos"_s, u"platform-tools"_s});
        const QString L = S + u"/lib"_s;
        test::ScopedHost::make_dir(S);
        if (with_lib)
            test::ScopedHost::make_dir(L);
        base.insert(u"ADB"_s, u"/somewhere/else/adb"_s);

        const Env env = build_env(A + u"/adb"_s, S + u"/scrcpy"_s, base);
        auto expand = [&](QString s) { return s.replace(u"S"_s, S).replace(u"A"_s, A).replace(u"L"_s, L); };
        QCOMPARE(env.value(u"PATH"_s),
                 path.startsWith(u"S:A:"_s) ? S + u":"_s + A + u":"_s + path.mid(4) : path);
        QCOMPARE(env.value(u"ADB"_s), A + u"/adb"_s);
        if (dyld == u"<absent>")
            QVERIFY(!env.contains(u"DYLD_LIBRARY_PATH"_s));
        else
            QCOMPARE(env.value(u"DYLD_LIBRARY_PATH"_s), dyld.startsWith(u'L') ? expand(dyld) : dyld);
        if (base.contains(u"Path"_s))
            QCOMPARE(env.value(u"Path"_s), base.value(u"Path"_s));
    }

    // Linux needs nothing of macOS's: scrcpy's Linux release is built static, and a distribution's
    // scrcpy finds its libraries by itself. A folder named lib beside scrcpy changes nothing.
    void linux_host_data() {
        QTest::addColumn<Env>("base");
        QTest::addColumn<QString>("inherited"); // what follows scrcpy's and adb's folders on PATH
        QTest::newRow("PATH kept behind the tools")
            << Env{{u"PATH"_s, u"/usr/bin:/bin"_s}} << u"/usr/bin:/bin"_s;
        QTest::newRow("no PATH, trailing separator") << Env{} << QString();
        QTest::newRow("inherited library paths kept")
            << Env{{u"PATH"_s, u"/bin"_s}, {u"LD_LIBRARY_PATH"_s, u"/x"_s}, {u"DYLD_LIBRARY_PATH"_s, u"/y"_s}}
            << u"/bin"_s;
    }
    void linux_host() {
        QFETCH(Env, base);
        QFETCH(QString, inherited);
        test::ScopedHost h(u"Linux"_s);
        const QString S = h.path({u"tools"_s, u"linux"_s, u"scrcpy"_s});
        test::ScopedHost::make_dir(S + u"/lib"_s);
        base.insert(u"ADB"_s, u"/somewhere/else/adb"_s);

        const Env env = build_env(S + u"/adb"_s, S + u"/scrcpy"_s, base);
        QCOMPARE(env.value(u"PATH"_s), S + u":"_s + S + u":"_s + inherited);
        QCOMPARE(env.value(u"ADB"_s), S + u"/adb"_s);
        QCOMPARE(env.value(u"LD_LIBRARY_PATH"_s), base.value(u"LD_LIBRARY_PATH"_s));
        QCOMPARE(env.contains(u"LD_LIBRARY_PATH"_s), base.contains(u"LD_LIBRARY_PATH"_s));
        QCOMPARE(env.value(u"DYLD_LIBRARY_PATH"_s), base.value(u"DYLD_LIBRARY_PATH"_s));
        QCOMPARE(env.contains(u"DYLD_LIBRARY_PATH"_s), base.contains(u"DYLD_LIBRARY_PATH"_s));
    }

    // adb from the distribution, scrcpy from the tools folder: each tool's own folder goes on PATH.
    void linux_tools_from_two_places() {
        test::ScopedHost h(u"Linux"_s);
        const QString S = h.path({u"tools"_s, u"linux"_s, u"scrcpy"_s});
        const Env env = build_env(u"/usr/bin/adb"_s, S + u"/scrcpy"_s, Env{{u"PATH"_s, u"/usr/bin:/bin"_s}});
        QCOMPARE(env.value(u"PATH"_s), S + u":/usr/bin:/usr/bin:/bin"_s);
        QCOMPARE(env.value(u"ADB"_s), u"/usr/bin/adb"_s);
    }

    void each_build_is_a_new_map_and_the_process_is_untouched() {
        test::ScopedHost h(u"Darwin"_s);
        const QByteArray before = qgetenv("PATH");
        const Env first = build_env(u"/a/adb"_s, u"/s/scrcpy"_s);
        const Env second = build_env(u"/a2/adb"_s, u"/s2/scrcpy"_s);
        QCOMPARE(first.value(u"ADB"_s), u"/a/adb"_s);
        QCOMPARE(second.value(u"ADB"_s), u"/a2/adb"_s);
        QCOMPARE(qgetenv("PATH"), before);
        QCOMPARE(first.value(u"PATH"_s), u"/s:/a:"_s + QString::fromLocal8Bit(before));
    }
};

QTEST_GUILESS_MAIN(TestToolEnvironment)
#include "tst_tool_environment.moc"
