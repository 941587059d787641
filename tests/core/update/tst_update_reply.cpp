/*
 * Checks how the body of an update reply is turned into either JSON metadata or a named failure,
 * and how such a failure is worded on one line. The bulk is a table: each row of bodies_data()
 * gives raw bytes and the failure kind expected, and bodies() runs once for each row. The rows
 * fall into accepted bodies, broken UTF-8, broken JSON, and valid JSON whose top level is no
 * object. Two smaller tests cover repeated keys and control characters in the message.
 */
#include "core/update/UpdateCheckFailure.h"
#include "core/update/UpdateReply.h"

#include <QTest>

using namespace lumivo;

class TestUpdateReply : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bodies_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure"); // empty: the body is the metadata

        QTest::newRow("object") << QByteArray("{\"latest\": \"2.0.1\"}") << QString();
        QTest::newRow("empty object, JSON white space") << QByteArray(" \t\r\n{}\n ") << QString();
        QTest::newRow("non-ASCII text")
            << QByteArray("{\"note\": \"Gr\xC3\xBC\xC3\x9F\xC3\xA9 \xF0\x9F\x9A\x80\"}") << QString();
        // The doubled backslash puts the six characters of a JSON escape into the body, not a raw
        // zero byte, so this body is valid. Raw zero bytes outside the object are refused further
        // down.
        QTest::newRow("escaped NUL") << QByteArray("{\"note\": \"a\\u0000b\"}") << QString();
        QTest::newRow("lone continuation byte")
            << QByteArray("{\"n\": \"\x80\"}") << QStringLiteral("InvalidUtf8");
        QTest::newRow("truncated sequence")
            << QByteArray("{\"n\": \"\xE2\x82\"}") << QStringLiteral("InvalidUtf8");
        // The object itself is complete, so this row also fixes the order of the checks: bytes
        // that are both bad UTF-8 and trailing garbage are reported as InvalidUtf8, not as
        // InvalidJson.
        QTest::newRow("truncated at the end") << QByteArray("{}\xE2\x82") << QStringLiteral("InvalidUtf8");
        // C0 AF would decode to 0x2F, the slash, which has a one-byte form; UTF-8 allows only the
        // shortest form. Likewise ED A0 80 below would give U+D800, and F4 90 80 80 would give
        // U+110000, one past the last code point.
        QTest::newRow("overlong slash")
            << QByteArray("{\"n\": \"\xC0\xAF\"}") << QStringLiteral("InvalidUtf8");
        QTest::newRow("encoded surrogate")
            << QByteArray("{\"n\": \"\xED\xA0\x80\"}") << QStringLiteral("InvalidUtf8");
        QTest::newRow("beyond U+10FFFF")
            << QByteArray("{\"n\": \"\xF4\x90\x80\x80\"}") << QStringLiteral("InvalidUtf8");
        QTest::newRow("byte FF") << QByteArray("{\"n\": \"\xFF\"}") << QStringLiteral("InvalidUtf8");
        // The mark is valid UTF-8 but no JSON white space, hence InvalidJson. nlohmann's parser
        // skips a mark at the very start by itself, so a bare call to it would accept this body.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << QStringLiteral("InvalidJson");
        QTest::newRow("byte-order mark after white space")
            << QByteArray(" \xEF\xBB\xBF{}") << QStringLiteral("InvalidJson");
        // The explicit length of 3 keeps the zero byte in the array; without it QByteArray would
        // stop at the first zero, leaving "{}" here and nothing at all in the next row.
        QTest::newRow("NUL after the object") << QByteArray("{}\0", 3) << QStringLiteral("InvalidJson");
        QTest::newRow("NUL before the object") << QByteArray("\0{}", 3) << QStringLiteral("InvalidJson");
        QTest::newRow("comment") << QByteArray("{} // note") << QStringLiteral("InvalidJson");
        QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}") << QStringLiteral("InvalidJson");
        QTest::newRow("single quotes") << QByteArray("{'a': 1}") << QStringLiteral("InvalidJson");
        QTest::newRow("number ends in a dot") << QByteArray("{\"a\": 2.}") << QStringLiteral("InvalidJson");
        QTest::newRow("leading zero") << QByteArray("{\"a\": 01}") << QStringLiteral("InvalidJson");
        QTest::newRow("invalid escape") << QByteArray("{\"a\": \"\\x41\"}") << QStringLiteral("InvalidJson");
        QTest::newRow("raw tab in a text")
            << QByteArray("{\"a\": \"x\ty\"}") << QStringLiteral("InvalidJson");
        QTest::newRow("form feed outside") << QByteArray("{}\f") << QStringLiteral("InvalidJson");
        QTest::newRow("two objects") << QByteArray("{}{}") << QStringLiteral("InvalidJson");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("InvalidJson");
        QTest::newRow("array") << QByteArray("[]") << QStringLiteral("NotAnObject");
        QTest::newRow("text") << QByteArray("\"{}\"") << QStringLiteral("NotAnObject");
        QTest::newRow("number") << QByteArray("2.1") << QStringLiteral("NotAnObject");
        QTest::newRow("null") << QByteArray("null") << QStringLiteral("NotAnObject");
    }

    void bodies() {
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        const auto result = read_update_metadata(body);
        // std::get throws when the variant holds the other alternative, so both branches test the
        // alternative first. An unexpected failure is printed with its own error line, which tells
        // more than a failed type check would.
        if (failure.isEmpty()) {
            if (const auto* unexpected = std::get_if<UpdateCheckFailure>(&result))
                QFAIL(qPrintable(unexpected->error_line()));
            QVERIFY(std::get<nlohmann::json>(result).is_object());
        } else {
            QVERIFY(std::holds_alternative<UpdateCheckFailure>(result));
            QCOMPARE(std::get<UpdateCheckFailure>(result).kind, failure);
            QVERIFY(!std::get<UpdateCheckFailure>(result).message.isEmpty());
        }
    }

    void duplicate_key_keeps_its_last_value() {
        const auto result = read_update_metadata("{\"latest\": \"1\", \"note\": \"n\", \"latest\": \"2\"}");
        QVERIFY(std::holds_alternative<nlohmann::json>(result));
        const nlohmann::json& metadata = std::get<nlohmann::json>(result);
        // nlohmann compares objects by key and value, so the order of keys in the body plays no
        // part. The dump shows what was really kept if the comparison fails.
        QVERIFY2(metadata == (nlohmann::json{{"latest", "2"}, {"note", "n"}}), metadata.dump().c_str());
    }

    void error_line_stays_one_line() {
        const UpdateCheckFailure failure{QStringLiteral("InvalidJson"),
                                         QStringLiteral("line one\nline two\r\u2028three\u0085four\x01")};
        const QString line = failure.error_line();
        // Each control or line-breaking character becomes one space, with no merging or trimming:
        // the carriage return and U+2028 give the two spaces before "three", and the final \x01
        // gives the space at the end.
        QCOMPARE(line, QStringLiteral("[Update Check Error] InvalidJson: line one line two  three four "));
    }
};

QTEST_GUILESS_MAIN(TestUpdateReply)
#include "tst_update_reply.moc"
