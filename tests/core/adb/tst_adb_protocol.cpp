#include "core/adb/AdbProtocol.h"
#include "core/adb/AdbServerPort.h"
#include "core/adb/ShellV2Reader.h"

#include <QTest>

using namespace lumivo;

namespace {

QByteArray packet(char id, const QByteArray& data) {
    QByteArray bytes(1, id);
    const auto n = static_cast<quint32>(data.size());
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>((n >> (8 * i)) & 0xFF));
    return bytes + data;
}

} // namespace

class TestAdbProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requests_are_length_prefixed_in_lower_case_hex() {
        QCOMPARE(*encode_request("host:version"), QByteArray("000chost:version"));
        QCOMPARE(*encode_request(""), QByteArray("0000"));
        QCOMPARE(encode_request(QByteArray(0xFFFF, 'a'))->first(4), QByteArray("ffff"));
        QVERIFY(!encode_request(QByteArray(0x10000, 'a')));
    }

    void status_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // "incomplete", "okay 4", "fail 12 MESSAGE", "malformed"
        QTest::newRow("nothing yet") << QByteArray() << QStringLiteral("incomplete");
        QTest::newRow("half a status") << QByteArray("OK") << QStringLiteral("incomplete");
        QTest::newRow("okay") << QByteArray("OKAY0004") << QStringLiteral("okay 4");
        QTest::newRow("fail") << QByteArray("FAIL0005nope!") << QStringLiteral("fail 13 nope!");
        QTest::newRow("fail in upper-case hex")
            << QByteArray("FAIL000Aabcdefghij") << QStringLiteral("fail 18 abcdefghij");
        QTest::newRow("fail, message still coming")
            << QByteArray("FAIL00ffabc") << QStringLiteral("incomplete");
        QTest::newRow("fail, length still coming") << QByteArray("FAIL00") << QStringLiteral("incomplete");
        QTest::newRow("fail, length not hex") << QByteArray("FAILzzzzabc") << QStringLiteral("malformed");
        QTest::newRow("fail, length with a sign") << QByteArray("FAIL-001x") << QStringLiteral("malformed");
        QTest::newRow("fail, length with spaces") << QByteArray("FAIL  10x") << QStringLiteral("malformed");
        QTest::newRow("lower-case okay") << QByteArray("okay") << QStringLiteral("malformed");
        QTest::newRow("an HTTP server") << QByteArray("HTTP/1.1 400") << QStringLiteral("malformed");
        QTest::newRow("binary") << QByteArray("\x00\xff\x10\x02", 4) << QStringLiteral("malformed");
        QTest::newRow("fail message not UTF-8")
            << QByteArray("FAIL0002\xff\xfe") << QStringLiteral("fail 10 \uFFFD\uFFFD");
    }
    void status() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const StatusRead read = read_status(bytes);
        QString got;
        switch (read.progress) {
        case ReadProgress::incomplete:
            got = QStringLiteral("incomplete");
            break;
        case ReadProgress::malformed:
            got = QStringLiteral("malformed");
            QVERIFY(!read.error.isEmpty());
            break;
        case ReadProgress::complete:
            got = read.okay ? QStringLiteral("okay %1").arg(read.consumed)
                            : QStringLiteral("fail %1 %2").arg(read.consumed).arg(read.message);
            break;
        }
        QCOMPARE(got, expected);
    }

    void frame_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected"); // "incomplete", "malformed", or "CONSUMED:PAYLOAD"
        QTest::newRow("nothing") << QByteArray() << QStringLiteral("incomplete");
        QTest::newRow("empty payload") << QByteArray("0000") << QStringLiteral("4:");
        QTest::newRow("a version") << QByteArray("00040029") << QStringLiteral("8:0029");
        QTest::newRow("two frames: the first") << QByteArray("0001a0001b") << QStringLiteral("5:a");
        QTest::newRow("payload still coming") << QByteArray("0010abc") << QStringLiteral("incomplete");
        QTest::newRow("largest announced, still coming")
            << QByteArray("ffff") + QByteArray(1000, 'x') << QStringLiteral("incomplete");
        QTest::newRow("length not hex") << QByteArray("00g1a") << QStringLiteral("malformed");
        QTest::newRow("length in decimal words") << QByteArray("ten!") << QStringLiteral("malformed");
    }
    void frame() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const FrameRead read = read_frame(bytes);
        const QString got =
            read.progress == ReadProgress::incomplete ? QStringLiteral("incomplete")
            : read.progress == ReadProgress::malformed
                ? QStringLiteral("malformed")
                : QStringLiteral("%1:%2").arg(read.consumed).arg(QString::fromUtf8(read.payload));
        QCOMPARE(got, expected);
    }

    void shell_v2_keeps_output_apart_in_any_pieces() {
        const QByteArray stream = packet(1, "Physical size: ") + packet(2, "warning: x\n") +
                                  packet(1, "1080x2400\n") + packet(3, QByteArray(1, '\x07'));
        for (qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(7), stream.size()}) {
            ShellV2Reader reader(1024);
            for (qsizetype at = 0; at < stream.size(); at += piece)
                QVERIFY(reader.feed(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at))));
            QCOMPARE(reader.standard_output(), QByteArray("Physical size: 1080x2400\n"));
            QCOMPARE(reader.exit_status(), std::optional<int>(7));
        }
    }

    void shell_v2_refuses_what_no_device_sends_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("unknown packet kind") << packet(9, "x");
        QTest::newRow("a packet larger than any answer") << QByteArray("\x01\xff\xff\xff\x7f", 5);
        QTest::newRow("more output than any answer")
            << packet(1, QByteArray(600, 'a')) + packet(1, QByteArray(600, 'b'));
    }
    void shell_v2_refuses_what_no_device_sends() {
        QFETCH(QByteArray, stream);
        ShellV2Reader reader(1024);
        QVERIFY(!reader.feed(stream));
        QVERIFY(reader.failed());
        QVERIFY(!reader.feed(packet(1, "more"))); // and stays refused
    }

    void server_port_data() {
        QTest::addColumn<QString>("value"); // "-": not set
        QTest::addColumn<int>("port");
        QTest::newRow("not set") << QStringLiteral("-") << 5037;
        QTest::newRow("set") << QStringLiteral("15037") << 15037;
        QTest::newRow("spaces") << QStringLiteral(" 6000 ") << 6000;
        QTest::newRow("empty") << QString() << 5037;
        QTest::newRow("zero") << QStringLiteral("0") << 5037;
        QTest::newRow("too large") << QStringLiteral("65536") << 5037;
        QTest::newRow("words") << QStringLiteral("tcp:5038") << 5037;
        QTest::newRow("hex") << QStringLiteral("0x13ad") << 5037;
    }
    void server_port() {
        QFETCH(QString, value);
        QFETCH(int, port);
        Environment environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin")}};
        if (value != u"-")
            environment.insert(QStringLiteral("ANDROID_ADB_SERVER_PORT"), value);
        QCOMPARE(adb_server_port(environment), port);
    }
};

QTEST_GUILESS_MAIN(TestAdbProtocol)
#include "tst_adb_protocol.moc"
