/*
 * Checks how version texts are read into lists of numbers and how two such lists are ordered. One
 * table feeds JSON values through parse_version() and then is_newer_version() against the
 * program's own VERSION; a second table compares ready-made lists, with no parsing involved.
 * Anything unreadable is expected as 0.0.0, which ranks below the program's version and so is not
 * taken for an update.
 */
#include "core/update/Version.h"
#include "core/update/VersionParsing.h"

#include <QTest>

#include <climits>

using namespace lumivo;

namespace {

// Copies the parts into the list type used by the data columns, so that parsed results and
// expected values can be compared directly by QCOMPARE.
QList<qlonglong> as_list(const ParsedVersion& parsed) {
    return QList<qlonglong>(parsed.begin(), parsed.end());
}

} // namespace

class TestVersion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void program_version() {
        // The `newer` column of parse_and_compare_data() is worked out against this number. When
        // VERSION changes, both lines here and the affected rows must follow: with 2.0.1, for
        // example, the row "patch" would no longer be newer.
        QCOMPARE(VERSION, QStringLiteral("2.0.0"));
        QCOMPARE(as_list(parse_version(VERSION)), (QList<qlonglong>{2, 0, 0}));
    }

    // `latest` as the endpoint sends it (a JSON value), what it reads as, and whether it beats 2.0.0.
    void parse_and_compare_data() {
        QTest::addColumn<QByteArray>("latest");
        QTest::addColumn<QList<qlonglong>>("parsed");
        QTest::addColumn<bool>("newer");
        // The result expected when any part is bad: the good parts are not kept. "2.1.0-beta"
        // reads as 0.0.0, not as 2.1.
        const QList<qlonglong> unreadable{0, 0, 0};

        QTest::newRow("same") << QByteArray("\"2.0.0\"") << QList<qlonglong>{2, 0, 0} << false;
        QTest::newRow("patch") << QByteArray("\"2.0.1\"") << QList<qlonglong>{2, 0, 1} << true;
        QTest::newRow("two parts, greater") << QByteArray("\"2.1\"") << QList<qlonglong>{2, 1} << true;
        // Compared as texts "10" would sort before "2"; compared as numbers 10 is greater than 2.
        QTest::newRow("numbers, not texts") << QByteArray("\"10.0.0\"") << QList<qlonglong>{10, 0, 0} << true;
        QTest::newRow("shorter, equal start") << QByteArray("\"2.0\"") << QList<qlonglong>{2, 0} << false;
        QTest::newRow("longer") << QByteArray("\"2.0.0.1\"") << QList<qlonglong>{2, 0, 0, 1} << true;
        QTest::newRow("longer, trailing zero")
            << QByteArray("\"2.0.0.0\"") << QList<qlonglong>{2, 0, 0, 0} << true;
        QTest::newRow("leading zeros") << QByteArray("\"02.00.01\"") << QList<qlonglong>{2, 0, 1} << true;
        QTest::newRow("spaces around") << QByteArray("\"  2.0.1  \"") << QList<qlonglong>{2, 0, 1} << true;
        // The doubled backslashes leave the escapes to the JSON parser, which turns them into a
        // real tab and newline before parse_version() sees the text.
        QTest::newRow("tab and newline around")
            << QByteArray("\"\\t2.0.1\\n\"") << QList<qlonglong>{2, 0, 1} << true;
        // The literal is split because a hex escape takes in every hex digit after it: written in
        // one piece, \xA0 would swallow the 2 that starts the version.
        QTest::newRow("no-break spaces around") << QByteArray("\"\xC2\xA0"
                                                              "2.0.1\xC2\xA0\"")
                                                << QList<qlonglong>{2, 0, 1} << true;
        QTest::newRow("spaces around parts")
            << QByteArray("\"2 . 0 .1 \"") << QList<qlonglong>{2, 0, 1} << true;
        QTest::newRow("single number") << QByteArray("\"3\"") << QList<qlonglong>{3} << true;
        QTest::newRow("plus sign") << QByteArray("\"+3\"") << QList<qlonglong>{3} << true;
        QTest::newRow("minus sign") << QByteArray("\"-3.0\"") << QList<qlonglong>{-3, 0} << false;
        // A sign is allowed on a later part too, and -1 is less than the 0 at the same place in
        // 2.0.0, so the result is readable but not newer.
        QTest::newRow("negative later part") << QByteArray("\"2.-1\"") << QList<qlonglong>{2, -1} << false;
        // Parts are signed 64-bit numbers. The two ends of the range are still read exactly; one
        // more, as in "part beyond range", makes the whole version unreadable instead of wrapping
        // round or being clamped.
        QTest::newRow("largest part")
            << QByteArray("\"9223372036854775807\"") << QList<qlonglong>{LLONG_MAX} << true;
        QTest::newRow("smallest part")
            << QByteArray("\"-9223372036854775808\"") << QList<qlonglong>{LLONG_MIN} << false;
        QTest::newRow("part beyond range") << QByteArray("\"9223372036854775808\"") << unreadable << false;
        QTest::newRow("part far beyond range")
            << QByteArray("\"2.100000000000000000000\"") << unreadable << false;
        QTest::newRow("prefix v") << QByteArray("\"v2.1.0\"") << unreadable << false;
        QTest::newRow("suffix") << QByteArray("\"2.1.0-beta\"") << unreadable << false;
        QTest::newRow("empty text") << QByteArray("\"\"") << unreadable << false;
        QTest::newRow("only spaces") << QByteArray("\"   \"") << unreadable << false;
        QTest::newRow("trailing dot") << QByteArray("\"2.1.\"") << unreadable << false;
        QTest::newRow("leading dot") << QByteArray("\".2.1\"") << unreadable << false;
        QTest::newRow("two dots") << QByteArray("\"2..1\"") << unreadable << false;
        QTest::newRow("only a dot") << QByteArray("\".\"") << unreadable << false;
        // White space may stand around a part, as in "2 . 0 .1 " above, but not inside one or
        // between a sign and its digits.
        QTest::newRow("space between digits") << QByteArray("\"2.1 0\"") << unreadable << false;
        QTest::newRow("second sign") << QByteArray("\"2.+-1\"") << unreadable << false;
        QTest::newRow("sign alone") << QByteArray("\"2.+\"") << unreadable << false;
        QTest::newRow("space after sign") << QByteArray("\"- 3\"") << unreadable << false;
        QTest::newRow("digit separator") << QByteArray("\"2_1\"") << unreadable << false;
        QTest::newRow("hexadecimal") << QByteArray("\"0x10\"") << unreadable << false;
        // The bytes are U+FF13 and, in the next row, U+0663: both are the digit three in Unicode,
        // yet only ASCII digits count.
        QTest::newRow("fullwidth digits") << QByteArray("\"\xEF\xBC\x93\"") << unreadable << false;
        QTest::newRow("arabic-indic digit") << QByteArray("\"\xD9\xA3\"") << unreadable << false;
        // Only a JSON text is read as a version. The bare number 2.1 gives 0.0.0 although the text
        // "2.1" gives {2, 1}, and an array or object is not searched for a text inside it.
        QTest::newRow("JSON number") << QByteArray("3") << unreadable << false;
        QTest::newRow("JSON fraction") << QByteArray("2.1") << unreadable << false;
        QTest::newRow("JSON null") << QByteArray("null") << unreadable << false;
        QTest::newRow("JSON true") << QByteArray("true") << unreadable << false;
        QTest::newRow("JSON array") << QByteArray("[\"3\"]") << unreadable << false;
        QTest::newRow("JSON object") << QByteArray("{\"v\": \"3\"}") << unreadable << false;
    }

    void parse_and_compare() {
        QFETCH(QByteArray, latest);
        QFETCH(QList<qlonglong>, parsed);
        QFETCH(bool, newer);
        const nlohmann::json value = nlohmann::json::parse(latest.cbegin(), latest.cend());
        const ParsedVersion result = parse_version(value);
        QCOMPARE(as_list(result), parsed);
        QCOMPARE(is_newer_version(result, parse_version(VERSION)), newer);
        // parse_version() takes a JSON value or a QString. For texts both must agree, so the same
        // content is also read through the QString form.
        if (value.is_string())
            QCOMPARE(as_list(parse_version(QString::fromStdString(value.get<std::string>()))), parsed);
    }

    void comparison_data() {
        QTest::addColumn<QList<qlonglong>>("candidate");
        QTest::addColumn<QList<qlonglong>>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("equal") << QList<qlonglong>{1, 2} << QList<qlonglong>{1, 2} << false;
        QTest::newRow("first part decides") << QList<qlonglong>{2, 0} << QList<qlonglong>{1, 9, 9} << true;
        // At the second place 2 is less than 10, and that settles it: the candidate's extra third
        // part is not looked at, since length counts only when all shared parts are equal.
        QTest::newRow("first difference decides")
            << QList<qlonglong>{1, 2, 0} << QList<qlonglong>{1, 10} << false;
        QTest::newRow("longer with equal start")
            << QList<qlonglong>{1, 2, 0} << QList<qlonglong>{1, 2} << true;
        QTest::newRow("shorter with equal start")
            << QList<qlonglong>{1, 2} << QList<qlonglong>{1, 2, 0} << false;
        QTest::newRow("negative is smaller") << QList<qlonglong>{-1} << QList<qlonglong>{0} << false;
    }

    void comparison() {
        QFETCH(QList<qlonglong>, candidate);
        QFETCH(QList<qlonglong>, current);
        QFETCH(bool, newer);
        // The lists are built directly here, so a failure in this test points to the ordering and
        // not to the reading of texts.
        QCOMPARE(is_newer_version(ParsedVersion(candidate.begin(), candidate.end()),
                                  ParsedVersion(current.begin(), current.end())),
                 newer);
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
