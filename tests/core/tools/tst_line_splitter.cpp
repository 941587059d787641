/*
 * Feeds raw bytes to a LineSplitter and compares the decoded lines that come out. The table rows
 * each give a list of reads and the lines expected from them, so the same text can be tried whole
 * or broken at an awkward byte. One shared body runs the rows by feeding, finishing and then
 * draining the splitter. A separate test looks between the feeds, which the table can't do, to
 * check when a line becomes available.
 */
#include "core/tools/LineSplitter.h"

#include <QTest>

using namespace lumivo;

class TestLineSplitter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splits_lines_data();
    void splits_lines();
    void lines_come_out_as_soon_as_they_end();
};

void TestLineSplitter::splits_lines_data() {
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("lines");

    using B = QList<QByteArray>;
    QTest::newRow("LF") << B{"one\ntwo\n"} << QStringList{u"one"_qs, u"two"_qs};
    QTest::newRow("CR") << B{"one\rtwo\r"} << QStringList{u"one"_qs, u"two"_qs};
    QTest::newRow("CRLF") << B{"one\r\ntwo\r\n"} << QStringList{u"one"_qs, u"two"_qs};
    QTest::newRow("mixed") << B{"a\nb\r\nc\rd\n"} << QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs};
    // The CR already ended "one", so the LF opening the next read must not add an empty line.
    QTest::newRow("CR at the end of a read, LF at the start of the next")
        << B{"one\r", "\ntwo\n"} << QStringList{u"one"_qs, u"two"_qs};
    QTest::newRow("CR, then a read that starts with text")
        << B{"one\r", "two\n"} << QStringList{u"one"_qs, u"two"_qs};
    QTest::newRow("LF CR is two line ends") << B{"one\n\rtwo\n"} << QStringList{u"one"_qs, u""_qs, u"two"_qs};
    QTest::newRow("empty lines") << B{"\n\n"} << QStringList{u""_qs, u""_qs};
    QTest::newRow("last line without an end") << B{"one\nlast"} << QStringList{u"one"_qs, u"last"_qs};
    QTest::newRow("a line over several reads")
        << B{"Insta", "lling a", "pp\n"} << QStringList{u"Installing app"_qs};
    QTest::newRow("nothing") << B{} << QStringList{};
    // The two bytes of é arrive apart; decoding each read on its own would give two replacement
    // characters.
    QTest::newRow("a character split between reads")
        << B{"caf\xc3", "\xa9\n"} << QStringList{u"caf\u00e9"_qs};
    QTest::newRow("invalid bytes are replaced")
        << B{"bad \xff byte\n"} << QStringList{QStringLiteral("bad \uFFFD byte")};
    QTest::newRow("a broken character spoils only its own line")
        << B{"\xc3\nok\n"} << QStringList{QStringLiteral("\uFFFD"), u"ok"_qs};

    const qsizetype max = LineSplitter::MAX_LINE_BYTES;
    const QString full(max, u'a');
    QTest::newRow("a line one byte short of the limit")
        << B{QByteArray(max - 1, 'a') + "\nnext\n"} << QStringList{full.left(max - 1), u"next"_qs};
    QTest::newRow("a line exactly at the limit")
        << B{QByteArray(max, 'a') + "\nnext\n"} << QStringList{full, u"next"_qs};
    QTest::newRow("a longer line is cut at the limit")
        << B{QByteArray(max + 1, 'a') + "\nnext\n"} << QStringList{full, u"next"_qs};
    QTest::newRow("the rest of a cut line is dropped, words and all")
        << B{QByteArray(max, 'a') + "Success\r\nok\r\n"} << QStringList{full, u"ok"_qs};
    // The limit counts across reads: half of it is filled with 'a', 'b' fills the other half, and
    // the surplus 'b' and all of the 'c' are dropped up to the LF.
    QTest::newRow("a cut over several reads")
        << B{QByteArray(max / 2, 'a'), QByteArray(max, 'b'), QByteArray(max, 'c') + "\nok"}
        << QStringList{full.left(max / 2) + QString(max - max / 2, u'b'), u"ok"_qs};
    QTest::newRow("a cut line without an end") << B{QByteArray(max * 3, 'a')} << QStringList{full};
    // The limit falls after 0xC3, so 0xA9 is dropped and the lone lead byte decodes to U+FFFD.
    QTest::newRow("a cut inside a character")
        << B{QByteArray(max - 1, 'a') + "\xc3\xa9\n"} << QStringList{full.left(max - 1) + u'\uFFFD'};
}

void TestLineSplitter::splits_lines() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, lines);
    LineSplitter splitter(QStringConverter::Utf8);
    for (const QByteArray& read : reads)
        splitter.feed(read);
    // Text without a line end becomes a line only here, so this has to come before the lines are
    // taken.
    splitter.finish();
    QStringList got;
    while (auto line = splitter.take_line())
        got << *line;
    QCOMPARE(got, lines);
}

void TestLineSplitter::lines_come_out_as_soon_as_they_end() {
    LineSplitter splitter(QStringConverter::Utf8);
    splitter.feed("Installing");
    QVERIFY(!splitter.has_line());
    // A CR ends the line at once, without waiting to see whether an LF follows.
    splitter.feed("\r");
    QCOMPARE(splitter.take_line(), std::optional<QString>(u"Installing"_qs));
    splitter.feed("\nSuccess");
    QVERIFY(!splitter.has_line());
    splitter.finish();
    QCOMPARE(splitter.take_line(), std::optional<QString>(u"Success"_qs));
    QCOMPARE(splitter.take_line(), std::nullopt);
}

QTEST_GUILESS_MAIN(TestLineSplitter)
#include "tst_line_splitter.moc"
