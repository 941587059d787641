#include "core/tools/WindowsCommandLine.h"

#include <QTest>

using namespace lumivo;

Q_DECLARE_METATYPE(lumivo::ProcessSetup)
Q_DECLARE_METATYPE(lumivo::WindowsStart)

namespace {

// CommandLineToArgvW's rules for the arguments after the program (2008 and later C runtimes):
// 2n backslashes and a quote give n backslashes and toggle quoting; 2n+1 and a quote give n and a
// literal quote; backslashes elsewhere are literal; "" inside quotes is a literal quote.
QStringList split_like_windows(const QString& line) {
    QStringList args;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (true) {
        while (i < n && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i >= n)
            return args;
        QString arg;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            qsizetype backslashes = 0;
            while (i < n && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && line[i] == u'"') {
                arg += QString(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    arg += u'"';
                } else if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    arg += u'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg += QString(backslashes, u'\\');
                if (i < n && (quoted || (line[i] != u' ' && line[i] != u'\t')))
                    arg += line[i++];
            }
        }
        args << arg;
    }
}

} // namespace

class TestWindowsCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void quotes_an_argument_data();
    void quotes_an_argument();
    void arguments_come_back_exactly_data();
    void arguments_come_back_exactly();
    void program_path_with_spaces_is_quoted();
    void environment_block_is_sorted_as_windows_wants();
    void empty_environment_block_has_two_nulls();
    void a_setup_becomes_what_create_process_gets_data();
    void a_setup_becomes_what_create_process_gets();
};

void TestWindowsCommandLine::quotes_an_argument_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << u"-s"_qs << u"-s"_qs;
    QTest::newRow("empty") << QString() << u"\"\""_qs;
    QTest::newRow("space") << u"Mirror: Pixel 7"_qs << u"\"Mirror: Pixel 7\""_qs;
    QTest::newRow("tab") << u"a\tb"_qs << u"\"a\tb\""_qs;
    QTest::newRow("quote") << u"a\"b"_qs << u"\"a\\\"b\""_qs;
    QTest::newRow("backslashes without quotes stay") << u"C:\\dir\\file"_qs << u"C:\\dir\\file"_qs;
    QTest::newRow("backslash before a quote") << u"a\\\"b"_qs << u"\"a\\\\\\\"b\""_qs;
    QTest::newRow("trailing backslash inside quotes") << u"a b\\"_qs << u"\"a b\\\\\""_qs;
}

void TestWindowsCommandLine::quotes_an_argument() {
    QFETCH(QString, argument);
    QFETCH(QString, written);
    QCOMPARE(windows_quote_argument(argument), written);
}

void TestWindowsCommandLine::arguments_come_back_exactly_data() {
    QTest::addColumn<QString>("argument");
    int index = 0;
    for (const QString& arg :
         {u"serial with spaces"_qs, u"\"quoted\" serial"_qs, u"Mirror: $(rm -rf ~); echo `id` & | > <"_qs,
          u"%PATH% ^& !x!"_qs, u"\\\\server\\share\\"_qs, u"\\\"\\\\\""_qs, u"   "_qs, QString(),
          u"\u00fcn\u00efc\u00f6d\u00e9 \U0001F4F1"_qs, u"a\\\\b c\\\\"_qs})
        QTest::addRow("case %d", ++index) << arg;
}

void TestWindowsCommandLine::arguments_come_back_exactly() {
    QFETCH(QString, argument);
    const QStringList args{u"C:\\tools\\scrcpy.exe"_qs, u"-s"_qs, argument, u"--window-title"_qs, argument};
    const QStringList split = split_like_windows(windows_command_line(args));
    QCOMPARE(split.mid(1), args.mid(1));
}

void TestWindowsCommandLine::program_path_with_spaces_is_quoted() {
    const QString line = windows_command_line({u"C:\\Program Files\\Lumivo\\scrcpy.exe"_qs, u"-s"_qs});
    QCOMPARE(line, u"\"C:\\Program Files\\Lumivo\\scrcpy.exe\" -s"_qs);
}

void TestWindowsCommandLine::environment_block_is_sorted_as_windows_wants() {
    const Environment env{{u"Path"_qs, u"C:\\x"_qs},
                          {u"ADB"_qs, u"C:\\a.exe"_qs},
                          {u"A_B"_qs, u"1"_qs},
                          {u"AB"_qs, u"2"_qs},
                          {u"adb2"_qs, u"3"_qs}};
    const QString block = windows_environment_block(env);
    // Upper-cased, "_" (0x5F) sorts after the letters, so "AB" before "A_B".
    const QChar nul(0);
    QCOMPARE(block, u"AB=2"_qs + nul + u"ADB=C:\\a.exe"_qs + nul + u"adb2=3"_qs + nul + u"A_B=1"_qs + nul +
                        u"Path=C:\\x"_qs + nul + nul);
}

void TestWindowsCommandLine::empty_environment_block_has_two_nulls() {
    QCOMPARE(windows_environment_block({}), QString(2, QChar(0)));
}

void TestWindowsCommandLine::a_setup_becomes_what_create_process_gets_data() {
    QTest::addColumn<ProcessSetup>("setup");
    QTest::addColumn<WindowsStart>("start");
    const QStringList args{u"C:\\tools\\adb.exe"_qs, u"start-server"_qs};
    const QString line = u"C:\\tools\\adb.exe start-server"_qs;
    const Environment env{{u"ADB"_qs, u"C:\\tools\\adb.exe"_qs}};
    const QString block = u"ADB=C:\\tools\\adb.exe"_qs + QChar(0) + QChar(0);
    // CREATE_NO_WINDOW 0x08000000: a console program of ours opens no window; CREATE_UNICODE_ENVIRONMENT
    // 0x400 says that the block is UTF-16, which it always is.
    QTest::newRow("our environment, no console window")
        << ProcessSetup{args, std::nullopt} << WindowsStart{line, std::nullopt, 0x08000000};
    QTest::newRow("an environment of its own")
        << ProcessSetup{args, env} << WindowsStart{line, block, 0x08000400};
    QTest::newRow("an empty environment is one too")
        << ProcessSetup{args, Environment{}} << WindowsStart{line, QString(2, QChar(0)), 0x08000400};
    QTest::newRow("a console window when asked")
        << ProcessSetup{args, env, false} << WindowsStart{line, block, 0x00000400};
}

void TestWindowsCommandLine::a_setup_becomes_what_create_process_gets() {
    QFETCH(ProcessSetup, setup);
    QFETCH(WindowsStart, start);
    const WindowsStart made = windows_start(setup);
    QCOMPARE(made.command_line, start.command_line);
    QCOMPARE(made.environment_block, start.environment_block);
    QCOMPARE(made.creation_flags, start.creation_flags);
}

QTEST_GUILESS_MAIN(TestWindowsCommandLine)
#include "tst_windows_command_line.moc"
