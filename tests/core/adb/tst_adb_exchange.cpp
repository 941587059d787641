#include "InstallFixture.h"
#include "core/adb/AdbExchange.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

using namespace lumivo;
using namespace lumivo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QByteArray DEVICE = "S device usb:1-1\n";
const QByteArray SERVICE = "exec:lumivo-test";
// The fake server's file for SERVICE's answer, sent verbatim in place of its own.
const QString RAW = u"raw-exec_lumivo-test"_s;

} // namespace

class TestAdbExchange : public QObject, InstallFixture {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(set_up(DEVICE)); }
    void cleanup() { tear_down(); }

    void a_service_is_handed_over_or_refused_data() {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("service");
        QTest::addColumn<QString>("file"); // written into the server's folder with `content`
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("handed_over");
        QTest::addColumn<QByteArray>("data"); // what the caller reads on the handed-over connection
        QTest::addColumn<bool>("closes");     // the caller sees the server close it
        QTest::addColumn<int>("outcome");     // when refused
        QTest::addColumn<int>("refused_request");
        QTest::addColumn<QString>("message");

        const int failed = int(AdbResult::Outcome::failed);
        const int broken = int(AdbResult::Outcome::broken);
        const int timed_out = int(AdbResult::Outcome::timed_out);
        QTest::newRow("transport refused")
            << QByteArray("GONE") << SERVICE << QString() << QByteArray() << false << QByteArray() << false
            << failed << 0 << u"device 'GONE' not found"_s;
        QTest::newRow("service refused")
            << QByteArray("S") << QByteArray("frob:") << QString() << QByteArray() << false << QByteArray()
            << false << failed << 1 << u"closed"_s;
        QTest::newRow("a status no server sends, for the service")
            << QByteArray("S") << SERVICE << RAW << QByteArray("OKEY") << false << QByteArray() << false
            << broken << 1 << QString();
        QTest::newRow("closed before the service's status")
            << QByteArray("S") << SERVICE << RAW << QByteArray() << false << QByteArray() << false << broken
            << -1 << u"the server closed the connection mid-answer"_s;
        QTest::newRow("the service never answers")
            << QByteArray("S") << SERVICE << u"exec_lumivo-test.hang"_s << QByteArray() << false
            << QByteArray() << false << timed_out << -1 << u"no answer in time"_s;
        QTest::newRow("handed over with what came in the OKAY's write")
            << QByteArray("S") << SERVICE << RAW << QByteArray("OKAY\x89PNG picture bytes") << true
            << QByteArray("\x89PNG picture bytes") << false << 0 << -1 << QString();
        QTest::newRow("closed right after the OKAY")
            << QByteArray("S") << SERVICE << RAW << QByteArray("OKAY") << true << QByteArray() << true << 0
            << -1 << QString();
        QTest::newRow("closed right after the OKAY and a last word")
            << QByteArray("S") << SERVICE << RAW << QByteArray("OKAYbye") << true << QByteArray("bye") << true
            << 0 << -1 << QString();
    }
    void a_service_is_handed_over_or_refused() {
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, service);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, handed_over);
        QFETCH(QByteArray, data);
        QFETCH(bool, closes);
        QFETCH(int, outcome);
        QFETCH(int, refused_request);
        QFETCH(QString, message);
        if (!file.isEmpty())
            server().put(file, content);
        if (file == RAW && !closes && handed_over)
            server().put(RAW + u".open"_s, {});

        QObject owner;
        std::optional<AdbResult> refusal;
        QPointer<QTcpSocket> socket;
        QByteArray received;
        bool closed = false;
        const QPointer<AdbExchange> exchange = AdbExchange::open(
            &owner, server().port(), {"host:transport:" + serial, service}, 2s,
            [&](const AdbHandover& opened) {
                socket = opened.socket;
                received = opened.leftover;
                closed = opened.closed;
                // As a caller does: from here on, the connection's signals are its own.
                connect(opened.socket, &QTcpSocket::readyRead, &owner,
                        [&] { received += socket->readAll(); });
                connect(opened.socket, &QTcpSocket::disconnected, &owner, [&] { closed = true; });
            },
            [&](const AdbResult& result) { refusal = result; });

        // The exchange goes once it has ended, whichever way.
        QTRY_VERIFY_WITH_TIMEOUT(exchange.isNull(), 10000);
        if (!handed_over) {
            QVERIFY(socket.isNull());
            QVERIFY(refusal);
            QCOMPARE(int(refusal->outcome), outcome);
            QCOMPARE(refusal->refused_request.value_or(-1), refused_request);
            if (!message.isEmpty())
                QCOMPARE(refusal->message, message);
            return;
        }
        QVERIFY2(!refusal, qPrintable(refusal ? refusal->message : QString()));
        // The socket outlived the exchange: it is the owner's now.
        QVERIFY(!socket.isNull());
        QCOMPARE(socket->parent(), &owner);
        QTRY_COMPARE_WITH_TIMEOUT(received, data, 5000);
        if (closes)
            QTRY_VERIFY_WITH_TIMEOUT(closed, 5000);
        else
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    }

    // Whoever asked has gone on: no answer reaches it, and the connection goes with the exchange.
    void an_abandoned_opening_never_answers() {
        server().put(u"hang-S"_s, {});
        QObject owner;
        bool answered = false;
        const QPointer<AdbExchange> exchange = AdbExchange::open(
            &owner, server().port(), {"host:transport:S", SERVICE}, 5s,
            [&](const AdbHandover&) { answered = true; }, [&](const AdbResult&) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(server().count_requests(SERVICE) == 1, 5000);
        exchange->abandon();
        QTRY_VERIFY_WITH_TIMEOUT(exchange.isNull(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(server().open_connections(), 0, 5000);
        QVERIFY(!answered);
    }
};

QTEST_GUILESS_MAIN(TestAdbExchange)
#include "tst_adb_exchange.moc"
