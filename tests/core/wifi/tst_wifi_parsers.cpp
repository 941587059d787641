/*
 * Feeds fixed text to the functions that read Wi-Fi addresses, pairing codes, adb answers, mDNS
 * listings and phone addresses, and compares what comes back. Most checks are table driven: a slot
 * ending in _data fills rows, and Qt Test then runs the slot of the same name once per row, where
 * QFETCH picks the values up by column name and type. A column renamed or retyped in one of the
 * two must therefore change in the other as well. The slots share no state, so they can run in any
 * order or alone.
 */
#include "core/devices/AdbParsers.h"
#include "core/wifi/WifiParsers.h"

#include <QRegularExpression>
#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// Puts the length in front of the text as four hex digits, the way adb frames its strings.
// "Successfully paired" has 19 bytes, which is 13 in hex, so the result starts with "0013". The
// padding does not cut, so a text above 65535 bytes would get a fifth digit and no longer be a
// valid frame.
QByteArray frame(const QByteArray& text) {
    return QByteArray::number(text.size(), 16).rightJustified(4, '0') + text;
}

} // namespace

// What the user types and what the server answers about phones on the network, read without a socket.
class TestWifiParsers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typed_addresses_data() {
        QTest::addColumn<QString>("typed");
        // False hands the parser no default at all, so an address typed without a port has to be
        // refused instead of completed.
        QTest::addColumn<bool>("default_port");
        QTest::addColumn<QString>("request"); // empty: refused before anything is sent
        QTest::newRow("IPv4 and port") << u"192.168.1.20:41235"_s << true << u"192.168.1.20:41235"_s;
        QTest::newRow("IPv4 alone takes 5555") << u" 192.168.1.20 "_s << true << u"192.168.1.20:5555"_s;
        QTest::newRow("pairing needs its port") << u"192.168.1.20"_s << false << QString();
        QTest::newRow("host name") << u"pixel-7.lan:5555"_s << true << u"pixel-7.lan:5555"_s;
        QTest::newRow("IPv6 in brackets") << u"[fe80::1c2a]:37000"_s << true << u"[fe80::1c2a]:37000"_s;
        QTest::newRow("IPv6 in brackets alone") << u"[::1]"_s << true << u"[::1]:5555"_s;
        // Without brackets every colon belongs to the address, so the trailing 1 is not taken for
        // a port. The default port is added, and the brackets appear in the result to keep the two
        // apart.
        QTest::newRow("bare IPv6") << u"fe80::1"_s << true << u"[fe80::1]:5555"_s;
        QTest::newRow("IPv6 unclosed") << u"[fe80::1:5555"_s << true << QString();
        // Brackets promise IPv6, so an IPv4 address inside them is refused even though its port is
        // in range.
        QTest::newRow("not IPv6 in brackets") << u"[1.2.3.4]:5"_s << true << QString();
        // This row and the next consist of characters a host name may hold too. They must be
        // refused as broken IPv4 and not slip through as names to be looked up.
        QTest::newRow("IPv4 out of range") << u"192.168.1.300"_s << true << QString();
        QTest::newRow("IPv4 short") << u"10.1.2"_s << true << QString();
        QTest::newRow("port 0") << u"10.0.0.1:0"_s << true << QString();
        QTest::newRow("port 65535") << u"10.0.0.1:65535"_s << true << u"10.0.0.1:65535"_s;
        // One above what a quint16 holds. Narrowed before the range check it would wrap round to
        // 0, so the check has to see the full number.
        QTest::newRow("port 65536") << u"10.0.0.1:65536"_s << true << QString();
        QTest::newRow("port sign") << u"10.0.0.1:+5"_s << true << QString();
        QTest::newRow("empty port") << u"10.0.0.1:"_s << true << QString();
        QTest::newRow("empty") << u"  "_s << true << QString();
        QTest::newRow("space inside") << u"my phone:5555"_s << true << QString();
        QTest::newRow("request separator") << u"a;b:5555"_s << true << QString();
        QTest::newRow("control character") << u"host\u001b:5555"_s << true << QString();
        // A DNS label may have at most 63 characters, and this one has 64.
        QTest::newRow("label too long") << QString(64, u'a') + u":5555"_s << true << QString();
    }
    void typed_addresses() {
        QFETCH(QString, typed);
        QFETCH(bool, default_port);
        QFETCH(QString, request);
        QString why;
        const std::optional<WifiAddress> address =
            parse_wifi_address(typed, default_port ? std::optional<quint16>(5555) : std::nullopt, &why);
        // A refused address becomes an empty string here, which matches the empty request of the
        // refused rows, so one comparison covers both outcomes.
        QCOMPARE(address ? address->text() : QString(), request);
        // The comparison works in both directions: an accepted address must also leave the reason
        // empty.
        QCOMPARE(why.isEmpty(), !request.isEmpty()); // a refusal always says why
    }

    void pairing_codes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("ok");
        QTest::newRow("six digits") << u"482913"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("letter") << u"48291a"_s << false;
        QTest::newRow("colon would split the request") << u"12:34"_s << false;
        // Unicode counts these characters as decimal digits, so a test with QChar::isDigit would
        // let them pass. The check has to compare against ASCII 0 to 9.
        QTest::newRow("Arabic-Indic digits") << u"\u0661\u0662\u0663"_s << false;
        // All digits, yet refused: the length has an upper bound somewhere below 64.
        QTest::newRow("endless") << QString(64, u'1') << false;
    }
    void pairing_codes() {
        QFETCH(QString, code);
        QFETCH(bool, ok);
        QCOMPARE(is_pairing_code(code), ok);
    }

    // adb's words, said in ours with its reason kept.
    void connect_answers_data() {
        QTest::addColumn<QByteArray>("text");
        // The enum travels through the table as an int, so both the rows and the comparison cast
        // it.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("shown");
        using O = WifiAnswer::Outcome;
        QTest::newRow("connected") << QByteArray("connected to 10.0.0.5:5555") << int(O::connected)
                                   << u"Connected to 10.0.0.5:5555"_s;
        QTest::newRow("already") << QByteArray("already connected to 10.0.0.5:5555\n") << int(O::already)
                                 << u"Already connected to 10.0.0.5:5555"_s;
        // The text shown begins with "Connected", but the outcome is a separate one and ok() stays
        // false, because the phone has not yet allowed debugging.
        QTest::newRow("authenticate")
            << QByteArray("failed to authenticate to 10.0.0.5:5555") << int(O::unauthorized)
            << u"Connected \u2014 allow debugging on the phone"_s;
        QTest::newRow("refused") << QByteArray("failed to connect to '10.0.0.5:5555': Connection refused")
                                 << int(O::refused)
                                 << u"Could not connect to 10.0.0.5:5555: the connection was refused. Is "
                                    "Wireless debugging on?"_s;
        QTest::newRow("refused, older words")
            << QByteArray("unable to connect to 10.0.0.5:5555: Connection refused") << int(O::refused)
            << u"Could not connect to 10.0.0.5:5555: the connection was refused. Is Wireless debugging on?"_s;
        QTest::newRow("nobody answered")
            << QByteArray("failed to connect to '10.0.0.5:5555': Connection timed out") << int(O::no_answer)
            << u"No phone answered at 10.0.0.5:5555."_s;
        // The part after the address is kept as the reason, with its first letter lowered and a
        // full stop added: "No route to host" becomes "no route to host."
        QTest::newRow("another reason kept")
            << QByteArray("failed to connect to '10.0.0.5:5555': No route to host") << int(O::failed)
            << u"Could not connect to 10.0.0.5:5555: no route to host."_s;
        // The answer names no address, so the one in the message can come only from the second
        // argument of read_connect_answer.
        QTest::newRow("words of its own")
            << QByteArray("cannot resolve host 'phone'") << int(O::failed)
            << u"Could not connect to 10.0.0.5:5555: cannot resolve host 'phone'."_s;
        // With no reason to quote, the sentence ends after the address, without a dangling colon.
        QTest::newRow("empty") << QByteArray() << int(O::failed) << u"Could not connect to 10.0.0.5:5555."_s;
    }
    void connect_answers() {
        QFETCH(QByteArray, text);
        QFETCH(int, outcome);
        QFETCH(QString, shown);
        const WifiAnswer answer = read_connect_answer(text, u"10.0.0.5:5555"_s);
        QCOMPARE(int(answer.outcome), outcome);
        QCOMPARE(answer.text, shown);
        QCOMPARE(answer.ok(), outcome == int(WifiAnswer::Outcome::connected) ||
                                  outcome == int(WifiAnswer::Outcome::already));
    }

    void disconnect_answers() {
        QCOMPARE(disconnect_refusal("disconnected 10.0.0.5:5555"), std::nullopt);
        // A refusal comes back as the server's whole line, while a success gives no value at all,
        // so callers test for presence and not for an empty string.
        QCOMPARE(disconnect_refusal("error: no such device '10.0.0.5:5555'"),
                 std::optional<QString>(u"error: no such device '10.0.0.5:5555'"_s));
    }

    void pair_answers_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("guid");
        using O = PairAnswer::Outcome;
        QTest::newRow("paired") << frame("Successfully paired to 10.0.0.5:37000 [guid=adb-R58M-AbCd12]")
                                << int(O::paired) << u"adb-R58M-AbCd12"_s;
        QTest::newRow("paired, no guid")
            << frame("Successfully paired to 10.0.0.5:37000") << int(O::paired) << QString();
        // Framed just like a success, so the outcome has to be read from the words.
        QTest::newRow("older failure")
            << frame("Failed: Wrong password or connection was dropped.") << int(O::failed) << QString();
        // Here the status word stands before the length digits and has to be stepped over before
        // the length can be read.
        QTest::newRow("newer failure")
            << "FAIL" + frame("Failed: Unable to start pairing client.") << int(O::failed) << QString();
        // Nine bytes are the four length digits "0013" and "Succe", 5 of the 19 bytes announced.
        // That is incomplete, not malformed, as the rest may still arrive.
        QTest::newRow("half a frame")
            << frame("Successfully paired").left(9) << int(O::incomplete) << QString();
        // After FAIL two of the four length digits are there, too few to tell how much text
        // follows.
        QTest::newRow("half a FAIL") << QByteArray("FAIL00") << int(O::incomplete) << QString();
        QTest::newRow("not hex") << QByteArray("zzzzSuccessfully") << int(O::malformed) << QString();
        QTest::newRow("nothing") << QByteArray() << int(O::incomplete) << QString();
    }
    void pair_answers() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, outcome);
        QFETCH(QString, guid);
        const PairAnswer answer = read_pair_answer(bytes);
        QCOMPARE(int(answer.outcome), outcome);
        QCOMPARE(answer.guid, guid);
    }

    void mdns_check() {
        QVERIFY(mdns_browsing("mdns daemon version [Openscreen discovery 0.0.0]\n"));
        QVERIFY(!mdns_browsing("ERROR: mdns discovery disabled\n"));
        QVERIFY(!mdns_browsing(""));
    }

    void mdns_services_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("services"); // kind instance address
        // The rows also vary the form: the pairing type ends in a dot and its line in \r\n, and
        // neither may reach the result.
        QTest::newRow("heading and three kinds")
            << QByteArray("List of discovered mdns services\n"
                          "adb-R58M-AbCd\t_adb-tls-connect._tcp\t192.168.1.20:41235\n"
                          "lumivo-Q1w2\t_adb-tls-pairing._tcp.\t192.168.1.20:37099\r\n"
                          "adb-OLD\t_adb._tcp\t192.168.1.21:5555\n")
            << QStringList{u"connect adb-R58M-AbCd 192.168.1.20:41235"_s,
                           u"pairing lumivo-Q1w2 192.168.1.20:37099"_s,
                           u"legacy adb-OLD 192.168.1.21:5555"_s};
        // Each line breaks one condition: a foreign service type, no tabs, an empty instance name,
        // an address that cannot be read, and a fourth field.
        QTest::newRow("other types and shapes left out")
            << QByteArray("x\t_http._tcp\t1.2.3.4:80\nno tabs here\n\t_adb._tcp\t1.2.3.4:5\n"
                          "a\t_adb._tcp\tnot-an-address\na\t_adb._tcp\t1.2.3.4:5\textra\n")
            << QStringList{};
        // The \x1b escape stops at the "o", which is no hex digit, so the bytes are "ph", ESC and
        // "one".
        QTest::newRow("control characters kept for display")
            << QByteArray("ph\x1bone\t_adb._tcp\t1.2.3.4:5\n")
            << QStringList{u"legacy ph\u001bone 1.2.3.4:5"_s};
        // Neither byte can occur in UTF-8, so each one turns into its own replacement character
        // and the service stays listed.
        QTest::newRow("odd bytes") << QByteArray("\xff\xfe\t_adb-tls-connect._tcp\t1.2.3.4:5\n")
                                   << QStringList{u"connect \ufffd\ufffd 1.2.3.4:5"_s};
    }
    void mdns_services() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, services);
        QStringList got;
        for (const NearbyService& s : parse_mdns_services(text)) {
            const QString kind = s.kind == NearbyService::Kind::pairing   ? u"pairing"_s
                                 : s.kind == NearbyService::Kind::connect ? u"connect"_s
                                                                          : u"legacy"_s;
            // Flattens each service to one string, so a single list comparison covers kind, name,
            // address and order.
            got.append(kind + u' ' + s.instance + u' ' + s.address.text());
        }
        QCOMPARE(got, services);
    }

    void offline_network_serials() {
        const QByteArray listing = "R58M offline usb:1-1 transport_id:1\n"
                                   "10.0.0.5:5555 offline transport_id:2\n"
                                   "10.0.0.6:5555 device product:p transport_id:3\n"
                                   "adb-R58M-AbCd._adb-tls-connect._tcp offline transport_id:4\n";
        QCOMPARE(offline_wifi_serials(parse_device_listing(listing)),
                 (QStringList{u"10.0.0.5:5555"_s, u"adb-R58M-AbCd._adb-tls-connect._tcp"_s}));
    }

    void phone_addresses_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("ip");
        // The mobile data line comes first and has a src of its own, so taking the first src would
        // give 10.0.2.15.
        QTest::newRow("route's wlan line")
            << u"10.0.2.0/24 dev rmnet0 proto kernel scope link src 10.0.2.15\n"
               "192.168.1.0/24 dev wlan0 proto kernel scope link src 192.168.1.20\n"_s
            << QString() << u"192.168.1.20"_s;
        // The prefix length /24 is cut off, and the broadcast address on the same line must not be
        // taken.
        QTest::newRow("addr's inet")
            << QString()
            << u"30: wlan0: <BROADCAST,UP> mtu 1500\n    inet 192.168.1.21/24 brd 192.168.1.255 scope global wlan0\n"_s
            << u"192.168.1.21"_s;
        QTest::newRow("neither") << u"Error: no route\n"_s << u"Device \"wlan0\" does not exist.\n"_s
                                 << QString();
    }
    void phone_addresses() {
        QFETCH(QString, route);
        QFETCH(QString, addr);
        QFETCH(QString, ip);
        const QString from_route = wifi_ip_from_route(route);
        // The addr output is consulted only when the route output yields nothing.
        QCOMPARE(from_route.isEmpty() ? wifi_ip_from_addr(addr) : from_route, ip);
    }

    void qr_pairing_is_fresh_letters_and_digits() {
        const QrPairing first = make_qr_pairing();
        const QrPairing second = make_qr_pairing();
        // Name and password must both change from call to call, so neither may be a constant or be
        // kept from an earlier pairing.
        QVERIFY(first.name != second.name && first.password != second.password);
        // With letters and digits alone after the fixed prefix, no value can hold the ; or : that
        // separates the fields of the QR text, so nothing needs escaping.
        static const QRegularExpression shape(u"^WIFI:T:ADB;S:lumivo-[A-Za-z0-9]{10};P:[A-Za-z0-9]{16};;$"_s);
        QVERIFY2(shape.match(first.text()).hasMatch(), qPrintable(first.text()));
    }
};

QTEST_GUILESS_MAIN(TestWifiParsers)
#include "tst_wifi_parsers.moc"
