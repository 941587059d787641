/*
 * Checks the functions that turn adb's text into typed values: device lines into records, refusal
 * messages into states, and shell output into a screen size or a battery level. Nearly every test
 * is a table in which a row pairs an input with the exact result expected, so the rows together
 * spell out the parsing rules. Parsed device lists pass through one helper that flattens each
 * record to a line of text, and those lines are compared as a whole, so order, count and
 * unexpected fields all matter. The inputs are literals and the tests share no state, so no device
 * or server is needed and the tests can run in any order.
 */
#include "core/devices/AdbParsers.h"

#include <QTest>

#include <climits>

using namespace lumivo;

namespace {

// One line per record: "serial=… status=… key=value…" with the keys in order, then the battery
// field when it exists. Tables stay readable and a difference shows in one glance.
QStringList describe(const DeviceList& devices) {
    QStringList lines;
    for (const DeviceRecord& record : devices) {
        // Serial and status go first by hand and are skipped in the loop below; in plain key order
        // they would land among the other fields, after "model" for instance.
        QStringList fields{QStringLiteral("serial=") + record.serial(),
                           QStringLiteral("status=") + record.status()};
        // begin() and end() come from two separate calls, so text() has to hand back the same map
        // both times for the iterators to belong together.
        for (auto it = record.text().begin(); it != record.text().end(); ++it)
            if (it.key() != u"serial" && it.key() != u"status")
                fields.append(it.key() + QLatin1Char('=') + it.value());
        // This tests whether a level exists, not its value, so a level of 0 would still be printed
        // as "battery=0".
        if (record.battery())
            fields.append(QStringLiteral("battery=") + QString::number(*record.battery()));
        // Values are neither quoted nor escaped: one that contains a space looks like two fields
        // here, which expected lines have to allow for.
        lines.append(fields.join(QLatin1Char(' ')));
    }
    return lines;
}

} // namespace

// Qt Test pairs the slots by name: for a slot foo it first runs foo_data, then calls foo once for
// each row. Renaming one of a pair without the other breaks that link. A slot without a table,
// such as whole_listing, runs once.
class TestAdbParsers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // adb's state words, typed: exact words only, anything else is `other`.
    void state_words_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<DeviceRecord::State>("state");
        QTest::newRow("device") << u"device"_qs << DeviceRecord::State::device;
        QTest::newRow("unauthorized") << u"unauthorized"_qs << DeviceRecord::State::unauthorized;
        QTest::newRow("offline") << u"offline"_qs << DeviceRecord::State::offline;
        QTest::newRow("recovery") << u"recovery"_qs << DeviceRecord::State::recovery;
        // The first word or a part of the text is not enough for a match; the whole string has to
        // be a known state word.
        QTest::newRow("two words") << u"no permissions"_qs << DeviceRecord::State::other;
        QTest::newRow("a capital") << u"Device"_qs << DeviceRecord::State::other;
        QTest::newRow("the fallback's own name") << u"other"_qs << DeviceRecord::State::other;
        QTest::newRow("empty") << QString() << DeviceRecord::State::other;
        QTest::newRow("not Latin-1") << u"dévice"_qs << DeviceRecord::State::other;
    }
    void state_words() {
        // The names and types given to QFETCH must match the addColumn calls of the table. Qt Test
        // checks them only at run time, so a mismatch still compiles.
        QFETCH(QString, word);
        QFETCH(DeviceRecord::State, state);
        QCOMPARE(DeviceRecord::state_of(word), state);
        // A record that holds nothing but a status must reach the same state as the direct lookup,
        // which keeps the two paths from drifting apart.
        QCOMPARE(DeviceRecord({{u"status"_qs, word}}).state(), state);
        // The way back from state to word is checked only for the named states. Many words end up
        // as `other`, so the original word cannot be recovered from it.
        if (state != DeviceRecord::State::other)
            QCOMPARE(DeviceRecord::name_of(state), word);
    }

    // What the window shows of a record: each text on one line, whoever built the record; the serial
    // stands in for a missing model, an empty one stays empty.
    void display_texts_data() {
        QTest::addColumn<QString>("fields");    // key=value, separated by "|"
        QTest::addColumn<QStringList>("shown"); // model, serial, status, maker, Android version, resolution
        // A null QString compares equal to an empty one, so these expectations do not tell a
        // missing text from an empty one.
        const QString none;
        QTest::newRow("everything")
            << u"serial=R58M|status=device|model=SM-S918B|manufacturer=samsung|android_version=14|"
               "resolution=1440x3088"_qs
            << QStringList{u"SM-S918B"_qs, u"R58M"_qs, u"device"_qs,
                           u"samsung"_qs,  u"14"_qs,   u"1440x3088"_qs};
        QTest::newRow("no model: the serial")
            << u"serial=R58M|status=unauthorized"_qs
            << QStringList{u"R58M"_qs, u"R58M"_qs, u"unauthorized"_qs, none, none, none};
        // "model=" puts the key in the map with an empty value, while the row above has no such
        // key. Only the missing key makes the serial step in.
        QTest::newRow("an empty model stays empty")
            << u"serial=R58M|status=device|model="_qs
            << QStringList{none, u"R58M"_qs, u"device"_qs, none, none, none};
        QTest::newRow("control characters shown as marks")
            << u"serial=a\x1b[2Jb|status=no\tpermissions|model=x\ny|manufacturer=m\r\n|"
               "android_version=1\u20284|resolution=1\x7f"_qs
            << QStringList{u"x^Jy"_qs, u"a^[[2Jb"_qs, u"no^Ipermissions"_qs,
                           u"m^M^J"_qs, u"1\u21b54"_qs, u"1^?"_qs};
        // One character over the limit is the smallest length that must be cut. The result keeps
        // DISPLAY_TEXT_LIMIT - 1 characters and adds the ellipsis, so it is exactly as long as the
        // limit allows.
        const QString long_model(DISPLAY_TEXT_LIMIT + 1, u'm');
        QTest::newRow("a model too long to show")
            << u"serial=S|status=device|model="_qs + long_model
            << QStringList{long_model.first(DISPLAY_TEXT_LIMIT - 1) + u'\u2026',
                           u"S"_qs,
                           u"device"_qs,
                           none,
                           none,
                           none};
    }
    void display_texts() {
        QFETCH(QString, fields);
        QFETCH(QStringList, shown);
        QMap<QString, QString> text;
        // Each field splits at its first "=" only: section 0 is the key and everything from
        // section 1 on is the value, so a value may itself contain "=". It cannot contain "|",
        // which separates the fields.
        for (const QString& field : fields.split(u'|'))
            text.insert(field.section(u'=', 0, 0), field.section(u'=', 1));
        const DeviceRecord record(text);
        // The extra parentheses are needed because QCOMPARE is a macro: without them the commas
        // inside the braces would split the list into several macro arguments.
        QCOMPARE((QStringList{record.display_model(), record.display_serial(), record.display_status(),
                              record.maker(), record.android_version(), record.resolution()}),
                 shown);
    }

    // The server's list: the lines of `adb devices -l` without its heading.
    void listing_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("white space only") << QByteArray(" \n\t\r\n ") << QStringList();
        QTest::newRow("one device") << QByteArray("R58M device\n")
                                    << QStringList{QStringLiteral("serial=R58M status=device")};
        QTest::newRow("blank lines between devices") << QByteArray("A device\n\n   \nB device\n")
                                                     << QStringList{QStringLiteral("serial=A status=device"),
                                                                    QStringLiteral("serial=B status=device")};
        // Any run of spaces or tabs separates columns, and white space at either end of the line
        // is dropped, so the usb value carries no trailing tab.
        QTest::newRow("surrounding white space and tabs")
            << QByteArray("   A\tdevice   usb:1-1\t\n")
            << QStringList{QStringLiteral("serial=A status=device usb=1-1")};
        QTest::newRow("offline state") << QByteArray("A offline usb:1-1\n") << QStringList();
        // The state column alone says offline: a serial or a product that holds the word is a device.
        QTest::newRow("offline in the serial")
            << QByteArray("offline42 device\n")
            << QStringList{QStringLiteral("serial=offline42 status=device")};
        QTest::newRow("offline inside a token")
            << QByteArray("A device product:kiosk_offline\nB device\n")
            << QStringList{QStringLiteral("serial=A status=device product=kiosk_offline"),
                           QStringLiteral("serial=B status=device")};
        QTest::newRow("Offline with a capital is no offline")
            << QByteArray("A device model:Offline\n")
            << QStringList{QStringLiteral("serial=A status=device model=Offline")};
        QTest::newRow("serial alone") << QByteArray("A\n") << QStringList();
        QTest::newRow("state with a capital") << QByteArray("A Device\n") << QStringList();
        // States other than device and unauthorized give no record here, even when the rest of the
        // line is well formed.
        QTest::newRow("other states")
            << QByteArray("A recovery\nB sideload\nC bootloader\nD no permissions; see [x]\nE host\n")
            << QStringList();
        QTest::newRow("unauthorized")
            << QByteArray("A unauthorized usb:1-1 transport_id:4\n")
            << QStringList{QStringLiteral("serial=A status=unauthorized transport_id=4 usb=1-1")};
        // A token splits at its first colon, so "a:b:c" gives key a with value "b:c". "x:" keeps
        // its key with an empty value, "loner" has no colon and is dropped, and ":anonymous" gets
        // an empty key, which sorts before all others.
        QTest::newRow("tokens") << QByteArray("A device usb:1-1 a:b:c x: loner :anonymous\n")
                                << QStringList{
                                       QStringLiteral("serial=A status=device =anonymous a=b:c usb=1-1 x=")};
        QTest::newRow("a later token wins")
            << QByteArray("A device model:One model:Two\n")
            << QStringList{QStringLiteral("serial=A status=device model=Two")};
        // The serial and status come from the first two columns alone. If these tokens were taken
        // in, the line would lose its serial, turn from unauthorized to device and show a made-up
        // battery field.
        QTest::newRow("tokens cannot replace the serial, state or battery")
            << QByteArray("A unauthorized serial: status:device battery:full\n")
            << QStringList{QStringLiteral("serial=A status=unauthorized")};
        // Records are not merged by serial, so code that looks a device up by serial cannot count
        // on the list being free of repeats.
        QTest::newRow("duplicate serials") << QByteArray("A device\nA device\n")
                                           << QStringList{QStringLiteral("serial=A status=device"),
                                                          QStringLiteral("serial=A status=device")};
        // The carriage return must go before the words are compared: left in place, it would end
        // up in the usb value, and "unauthorized\r" would be no known state.
        QTest::newRow("crlf") << QByteArray("A device usb:1-1\r\nB unauthorized\r\n\r\n")
                              << QStringList{QStringLiteral("serial=A status=device usb=1-1"),
                                             QStringLiteral("serial=B status=unauthorized")};
        QTest::newRow("no final newline") << QByteArray("A device\nB device")
                                          << QStringList{QStringLiteral("serial=A status=device"),
                                                         QStringLiteral("serial=B status=device")};
        // The first line has no state and the second an unknown one, so both are dropped. The
        // third is valid, and its control characters stay unchanged in the record, since marks are
        // put in only by the display texts.
        QTest::newRow("garbage") << QByteArray("@@@\n!! ??\n\x01\x02 device\n")
                                 << QStringList{QStringLiteral("serial=\x01\x02 status=device")};
        QTest::newRow("network serial")
            << QByteArray("192.168.1.20:5555 device product:x\n")
            << QStringList{QStringLiteral("serial=192.168.1.20:5555 status=device product=x")};
        // One phone's odd bytes cost only its own line.
        QTest::newRow("not UTF-8 in a token")
            << QByteArray("A device product:caf\xe9 model:X\nB device\n")
            << QStringList{QStringLiteral("serial=A status=device model=X product=caf\uFFFD"),
                           QStringLiteral("serial=B status=device")};
        // Bytes that cannot be decoded are replaced in a token's value but drop the whole line in
        // a serial, because a replaced character would name a different device.
        QTest::newRow("not UTF-8 in the serial: no request could name it")
            << QByteArray("A\xff device\nB device\n")
            << QStringList{QStringLiteral("serial=B status=device")};
        QTest::newRow("UTF-8 serial")
            << QByteArray("Gerät-1 device\n") << QStringList{QStringLiteral("serial=Gerät-1 status=device")};
    }
    void listing() {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, records);
        const DeviceList devices = parse_device_lines(lines);
        // A failed QCOMPARE leaves the slot at once, so the loop below runs only on a list that
        // already matches the row.
        QCOMPARE(describe(devices), records);
        for (const DeviceRecord& record : devices)
            QVERIFY(!record.battery()); // only the battery query gives a record its battery level
    }

    // The whole list: the devices without a card come too, with their states, for the Wi-Fi dialog's
    // offline addresses.
    void whole_listing() {
        // The same bytes go through both parsers, so the difference between the results comes from
        // filtering alone. The offline and bootloader lines appear only in the whole listing, and
        // "D", which has no state, appears in neither.
        const QByteArray lines = "R58M device usb:1-1 model:M\n"
                                 "127.0.0.1:19650 offline transport_id:4\n"
                                 "B unauthorized\n"
                                 "C bootloader\n"
                                 "D\n";
        QCOMPARE(describe(parse_device_listing(lines)),
                 (QStringList{QStringLiteral("serial=R58M status=device model=M usb=1-1"),
                              QStringLiteral("serial=127.0.0.1:19650 status=offline transport_id=4"),
                              QStringLiteral("serial=B status=unauthorized"),
                              QStringLiteral("serial=C status=bootloader")}));
        QCOMPARE(describe(parse_device_lines(lines)),
                 (QStringList{QStringLiteral("serial=R58M status=device model=M usb=1-1"),
                              QStringLiteral("serial=B status=unauthorized")}));
    }

    // A frame's text, judged as a list before it is believed: a peer that is no adb server sends frames
    // too.
    void device_listing_or_not_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("listing");
        QTest::newRow("empty: no devices") << QByteArray() << true;
        QTest::newRow("blank lines") << QByteArray(" \n\t\r\n") << true;
        QTest::newRow("adb's long lines")
            << QByteArray("R58M                   device usb:1-1 product:p model:M transport_id:3\n"
                          "127.0.0.1:5555         offline transport_id:4\n")
            << true;
        QTest::newRow("a state of two words") << QByteArray("A no permissions; see [x]\n") << true;
        QTest::newRow("crlf") << QByteArray("A device\r\nB unauthorized\r\n") << true;
        // One bad line spoils the whole text here, whereas parse_device_lines just skips a line
        // without a state. Trailing white space does not count as a state either, as the next row
        // shows.
        QTest::newRow("a serial without a state") << QByteArray("A device\nB\n") << false;
        QTest::newRow("a serial and white space") << QByteArray("A \t\r\n") << false;
        QTest::newRow("bytes of a frame") << QByteArray("abcd") << false;
    }
    void device_listing_or_not() {
        QFETCH(QByteArray, lines);
        QFETCH(bool, listing);
        QCOMPARE(is_device_listing(lines), listing);
    }

    // The server's refusal of a device request, in adb's words, as a state of that device.
    void state_in_a_refusal_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::optional<DeviceRecord::State>>("state");
        using State = DeviceRecord::State;
        // An empty optional in this table means that the message says nothing about the device's
        // state, which is not the same as State::other.
        QTest::newRow("offline") << u"device offline"_qs << std::optional(State::offline);
        QTest::newRow("not found: gone") << u"device 'R58M' not found"_qs << std::optional(State::offline);
        QTest::newRow("not found, a network serial")
            << u"device '192.168.1.20:5555' not found"_qs << std::optional(State::offline);
        QTest::newRow("unauthorized")
            << u"device unauthorized.\nThis adb server's $ADB_VENDOR_KEYS is not set\nTry 'adb kill-server' "
               u"if "
               u"that seems wrong.\nOtherwise check for a confirmation dialog on your device."_qs
            << std::optional(State::unauthorized);
        QTest::newRow("authorizing") << u"device still authorizing"_qs << std::optional(State::authorizing);
        QTest::newRow("connecting") << u"device still connecting"_qs << std::optional(State::connecting);
        QTest::newRow("a refused service") << u"closed"_qs << std::optional<State>();
        QTest::newRow("more than one") << u"more than one device/emulator"_qs << std::optional<State>();
        // Finding "device offline" somewhere in the message is not enough, or an unrelated failure
        // would mark a working device as offline.
        QTest::newRow("offline inside other words")
            << u"cannot reach device offline mirror"_qs << std::optional<State>();
    }
    void state_in_a_refusal() {
        QFETCH(QString, message);
        QFETCH(std::optional<DeviceRecord::State>, state);
        QCOMPARE(device_state_in_refusal(message), state);
    }

    void screen_size_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("size");
        QTest::newRow("physical") << QStringLiteral("Physical size: 1080x2400\n")
                                  << QStringLiteral("1080x2400");
        // The first size in the output wins, so the physical 1440x3120 is reported and the
        // override is ignored.
        QTest::newRow("override second")
            << QStringLiteral("Physical size: 1440x3120\nOverride size: 1080x2340\n")
            << QStringLiteral("1440x3120");
        QTest::newRow("capital X") << QStringLiteral("Physical size: 1080X2400\n") << QString();
        QTest::newRow("spaces around x") << QStringLiteral("1080 x 2400") << QString();
        QTest::newRow("no boundary needed") << QStringLiteral("size=abc12x34def") << QStringLiteral("12x34");
        // The leading x has no digits before it and is passed over. Both numbers are then taken at
        // full length, giving 1080x2400 and not a shorter match such as 1080x2, and "x7" is left
        // over.
        QTest::newRow("greedy digits") << QStringLiteral("x1080x2400x7") << QStringLiteral("1080x2400");
        QTest::newRow("half a size") << QStringLiteral("1080x") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void screen_size() {
        QFETCH(QString, output);
        QFETCH(QString, size);
        QCOMPARE(parse_screen_size(output), size);
    }

    void battery_level_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<std::optional<int>>("level");
        QTest::newRow("dumpsys") << QStringLiteral("Current Battery Service state:\n  AC powered: false\n  "
                                                   "status: 2\n  level: 85\n  scale: 100\n")
                                 << std::optional<int>(85);
        QTest::newRow("no space") << QStringLiteral("level:7") << std::optional<int>(7);
        // The white space allowed after the colon includes line breaks, so a number on the
        // following line still counts as the level.
        QTest::newRow("digits on the next line")
            << QStringLiteral("level:\n   42\n") << std::optional<int>(42);
        QTest::newRow("tab") << QStringLiteral("level:\t9") << std::optional<int>(9);
        QTest::newRow("capital L") << QStringLiteral("  Level: 85\n") << std::optional<int>();
        // A "level:" without digits does not end the search: "unknown" is passed over and the next
        // line supplies 64.
        QTest::newRow("first level without digits")
            << QStringLiteral("  level: unknown\n  level: 64\n") << std::optional<int>(64);
        QTest::newRow("leading zeros") << QStringLiteral("level: 007") << std::optional<int>(7);
        QTest::newRow("zero") << QStringLiteral("level: 0") << std::optional<int>(0);
        QTest::newRow("not limited to 100") << QStringLiteral("level: 250") << std::optional<int>(250);
        QTest::newRow("largest int") << QStringLiteral("level: 2147483647") << std::optional<int>(INT_MAX);
        // This is one more than the largest 32-bit int. Such a number gives no level at all,
        // neither a wrapped nor a clamped one.
        QTest::newRow("too long for int") << QStringLiteral("level: 2147483648") << std::optional<int>();
        QTest::newRow("far too long")
            << QStringLiteral("level: 99999999999999999999999") << std::optional<int>();
        // The minus sign is neither white space nor a digit, so nothing matches and the 5 is not
        // read as a positive level.
        QTest::newRow("negative") << QStringLiteral("level: -5") << std::optional<int>();
        QTest::newRow("inside a word") << QStringLiteral("batterylevel:5") << std::optional<int>(5);
        QTest::newRow("empty") << QString() << std::optional<int>();
    }
    void battery_level() {
        QFETCH(QString, output);
        QFETCH(std::optional<int>, level);
        QCOMPARE(parse_battery_level(output), level);
    }
};

QTEST_GUILESS_MAIN(TestAdbParsers)
#include "tst_adb_parsers.moc"
