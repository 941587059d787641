/*
 * Feeds table rows to one_line_for_display and compares the single line it returns, in which
 * control characters and bidirectional marks become visible text such as ^[ or <U+202E>. The same
 * rows then run again under very small limits, where the checks concern length and whole
 * characters instead of exact text. Both tests pass the result through a second time, because a
 * shown text must come back unchanged.
 */
#include "core/devices/DisplayText.h"

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

class TestDisplayText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shows_one_line_data();
    void shows_one_line();
    // Qt Test finds rows by the _data suffix, so this forwards to the other table; its test
    // fetches just the text column.
    void a_short_limit_counts_the_marks_data() { shows_one_line_data(); }
    void a_short_limit_counts_the_marks();
};

void TestDisplayText::shows_one_line_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << u"Pixel 7"_s << u"Pixel 7"_s;
    QTest::newRow("escape sequence") << u"\x1b[31mRed"_s << u"^[[31mRed"_s;
    QTest::newRow("line breaks") << u"a\nb\r\tc"_s << u"a^Jb^M^Ic"_s;
    // The explicit length of 5 keeps the nul inside the text; without it fromUtf16 would stop
    // after the a.
    QTest::newRow("nul, the last C0 control and delete")
        << QString::fromUtf16(u"a\0b\x1f\x7f", 5) << u"a^@b^_^?"_s;
    QTest::newRow("C1 controls as ESC and a character")
        << u"a\u0080b\u0085c\u009bd\u009f"_s << u"a^[@b^[Ec^[[d^[_"_s;
    QTest::newRow("line and paragraph separators") << u"a\u2028b\u2029c"_s << u"a\u21B5b\u21B5c"_s;
    QTest::newRow("bidirectional overrides and isolates")
        << u"Pixel\u202Egnp.exe\u202C \u2066x\u2069"_s << u"Pixel<U+202E>gnp.exe<U+202C> <U+2066>x<U+2069>"_s;
    QTest::newRow("bidirectional marks")
        << u"a\u200Eb\u200Fc\u061Cd\u202Ae\u202Bf\u202Dg\u2067h\u2068"_s
        << u"a<U+200E>b<U+200F>c<U+061C>d<U+202A>e<U+202B>f<U+202D>g<U+2067>h<U+2068>"_s;
    QTest::newRow("a caret stays a caret") << u"^[ and ^"_s << u"^[ and ^"_s;
    QTest::newRow("rich text stays text") << u"<b>x</b>"_s << u"<b>x</b>"_s;
    QTest::newRow("not ASCII stays") << u"Galaxy Z Fold5 \u00e9\u4e2d\U0001F600"_s
                                     << u"Galaxy Z Fold5 \u00e9\u4e2d\U0001F600"_s;
    QTest::newRow("exactly the limit") << QString(256, u'm') << QString(256, u'm');
    QTest::newRow("one over") << QString(257, u'm') << QString(255, u'm') + u"\u2026"_s;
    QTest::newRow("megabytes") << QString(3'500'000, u'm') << QString(255, u'm') + u"\u2026"_s;
    QTest::newRow("never half a character")
        << QString(254, u'm') + u"\U0001F600\U0001F600"_s << QString(254, u'm') + u"\u2026"_s;
    QTest::newRow("marks that reach exactly the limit")
        << QString(254, u'm') + u"\x1b"_s << QString(254, u'm') + u"^["_s;
    QTest::newRow("never half a mark")
        << QString(254, u'm') + u"\x1b\x1b"_s << QString(254, u'm') + u"\u2026"_s;
    // Each ESC takes two units: 127 marks make 254 and the ellipsis 255. A 128th mark would fill
    // all 256 and leave the ellipsis no room.
    QTest::newRow("marks count toward the limit")
        << QString(200, u'\x1b') << QString(127, u'x').replace(u'x', u"^["_s) + u"\u2026"_s;
    QTest::newRow("controls only, in megabytes")
        << QString(1'000'000, u'\x07') << QString(127, u'x').replace(u'x', u"^G"_s) + u"\u2026"_s;
}

void TestDisplayText::shows_one_line() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(one_line_for_display(text), shown);
    // The monitor makes a device's texts fit as they arrive, and the window asks again for what it
    // shows: the second time changes nothing.
    QCOMPARE(one_line_for_display(shown), shown);
}

void TestDisplayText::a_short_limit_counts_the_marks() {
    QFETCH(QString, text);
    // Even 7 is too short for a mark like <U+202E>, which takes 8 units.
    for (qsizetype limit : {1, 2, 3, 7}) {
        const QString shown = one_line_for_display(text, limit);
        QVERIFY2(shown.size() <= limit, qPrintable(u"%1 > %2"_s.arg(shown.size()).arg(limit)));
        // No row has an empty text, so this also guarantees the character that back() reads next.
        QVERIFY(!shown.isEmpty() || text.isEmpty());
        QVERIFY2(!shown.back().isHighSurrogate(), "half a character");
        QCOMPARE(one_line_for_display(shown, limit), shown);
    }
}

QTEST_GUILESS_MAIN(TestDisplayText)
#include "tst_display_text.moc"
