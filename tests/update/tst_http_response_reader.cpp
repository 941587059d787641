#include "update/HttpResponseReader.h"

#include <QTest>

using namespace lumivo;

namespace {

enum Outcome { Complete, Malformed, CutShort, Waiting };

} // namespace

Q_DECLARE_METATYPE(Outcome)

class HttpResponseReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void responses_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("then_closed");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("content length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                        << false << Complete << 200 << QByteArray("hello");
        QTest::newRow("bytes beyond the length are not body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello") << false << Complete << 200
            << QByteArray("he");
        QTest::newRow("zero length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << false
                                     << Complete << 200 << QByteArray();
        QTest::newRow("header names in any case")
            << QByteArray("HTTP/1.1 200 OK\r\ncontent-LENGTH:3\r\n\r\nabc") << false << Complete << 200
            << QByteArray("abc");
        QTest::newRow("reason phrase missing") << QByteArray("HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n")
                                               << false << Complete << 404 << QByteArray();
        QTest::newRow("bare line feeds") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 2\n\nok") << false
                                         << Complete << 200 << QByteArray("ok");
        QTest::newRow("chunked") << QByteArray(
                                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                        "3\r\nabc\r\nA;name=value\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n")
                                 << false << Complete << 200 << QByteArray("abc0123456789");
        QTest::newRow("chunked wins over a length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nTransfer-Encoding: "
                          "chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n")
            << false << Complete << 200 << QByteArray("ab");
        QTest::newRow("until the close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nall of it") << true << Complete
                                         << 200 << QByteArray("all of it");
        QTest::newRow("until the close, still open")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\nall of it") << false << Waiting << 200 << QByteArray();
        QTest::newRow("other coding runs to the close")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nzz") << true << Complete << 200
            << QByteArray("zz");
        QTest::newRow("interim responses skipped")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\n"
                          "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!")
            << false << Complete << 200 << QByteArray("!");
        QTest::newRow("no body for 204") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n")
                                         << false << Complete << 204 << QByteArray();
        QTest::newRow("no body for 304")
            << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << false << Complete << 304 << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false << Malformed << 0
                                  << QByteArray();
        QTest::newRow("HTTP/2 status line")
            << QByteArray("HTTP/2 200\r\n\r\n") << false << Malformed << 0 << QByteArray();
        QTest::newRow("status of two digits")
            << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false << Malformed << 0 << QByteArray();
        QTest::newRow("header without a colon")
            << QByteArray("HTTP/1.1 200 OK\r\nBroken\r\n\r\n") << false << Malformed << 200 << QByteArray();
        QTest::newRow("negative length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n")
                                         << false << Malformed << 200 << QByteArray();
        QTest::newRow("two different lengths")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab") << false
            << Malformed << 200 << QByteArray();
        QTest::newRow("bad chunk size")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false << Malformed
            << 200 << QByteArray();
        QTest::newRow("chunk longer than said")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nabc\r\n") << false
            << Malformed << 200 << QByteArray();
        QTest::newRow("closed in the head")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << true << CutShort << 0 << QByteArray();
        QTest::newRow("closed in the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc")
                                            << true << CutShort << 200 << QByteArray();
        QTest::newRow("closed before the last chunk")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n") << true
            << CutShort << 200 << QByteArray();
        QTest::newRow("closed at once") << QByteArray() << true << CutShort << 0 << QByteArray();
    }

    // Every response is read the same whether it comes in one piece or one byte at a time.
    void responses() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, then_closed);
        QFETCH(Outcome, outcome);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        for (const qsizetype piece : {bytes.size(), qsizetype(1)}) {
            HttpResponseReader reader;
            for (qsizetype at = 0; at < bytes.size(); at += qMax<qsizetype>(piece, 1))
                reader.feed(
                    QByteArrayView(bytes).sliced(at, qMin(qMax<qsizetype>(piece, 1), bytes.size() - at)));
            if (then_closed)
                reader.finish();
            switch (outcome) {
            case Complete:
                QVERIFY2(reader.done(), qPrintable(reader.error()));
                QCOMPARE(reader.status(), status);
                QCOMPARE(reader.body(), body);
                break;
            case Malformed:
                QVERIFY(reader.failed());
                QVERIFY(!reader.cut_short());
                QVERIFY(!reader.error().isEmpty());
                break;
            case CutShort:
                QVERIFY(reader.failed());
                QVERIFY(reader.cut_short());
                break;
            case Waiting:
                QVERIFY(!reader.done());
                QVERIFY(!reader.failed());
                break;
            }
        }
    }

    void headers_by_name() {
        HttpResponseReader reader;
        reader.feed(
            "HTTP/1.1 302 Found\r\nLocation: /a\r\nX-Two: 1\r\nx-two:  2 \r\nContent-Length: 0\r\n\r\n");
        QVERIFY(reader.done());
        QCOMPARE(reader.reason(), QByteArray("Found"));
        QCOMPARE(reader.header("location"), QList<QByteArray>{"/a"});
        QCOMPARE(reader.header("X-Two"), (QList<QByteArray>{"1", "2"}));
        QVERIFY(reader.header("Missing").isEmpty());
    }
};

QTEST_GUILESS_MAIN(HttpResponseReaderTest)
#include "tst_http_response_reader.moc"
