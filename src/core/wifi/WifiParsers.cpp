/*
 * Reads and writes the text that network debugging of phones runs on: typed or listed addresses,
 * the adb server's answers to connect, disconnect and pair, its mDNS list, a phone's route and
 * address listings, and the QR code for pairing. The functions keep no state between calls; each
 * takes text and hands back a value, with malformed input ending in an empty or failed result.
 * Typed and listed addresses go through one parser, so both obey the same host and port rules.
 * Server text meant for the user passes through one_line_for_display() first, while identifiers
 * are taken from the raw text.
 */
#include "core/wifi/WifiParsers.h"

#include "core/adb/AdbProtocol.h"
#include "core/devices/DisplayText.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace lumivo {

namespace {

// Trimming comes first, so the newline that may end an answer is gone before the text is made one
// line, and prefix tests start at its first visible character.
QString shown(QByteArrayView text) {
    return one_line_for_display(QString::fromUtf8(text).trimmed());
}

// Returns the bare nullopt_t so that a parser can refuse in one statement, whatever its optional
// holds. `why` may be null when the caller needs no reason.
std::nullopt_t refuse(QString* why, const QString& text) {
    if (why)
        *why = text;
    return std::nullopt;
}

// A host name as a resolver takes it: labels of letters, digits and hyphens.
bool is_host_name(const QString& host) {
    // The lookahead caps the whole name at 253 characters; each label is 1 to 63, since a first
    // and a last character enclose at most 61 others. "my-phone.lan" passes, "-phone" does not,
    // and one final dot is allowed.
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-"
                       "9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return name.match(host).hasMatch();
}

// Five characters at most keep toInt() far from overflow (99999 at worst), and the digit loop
// turns away signs such as "+80", which toInt() would take. Leading zeros pass: "00080" is 80.
std::optional<quint16> parse_port(QStringView text) {
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int port = text.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// An address as the server writes it in its mDNS list: "IPV4:PORT" (or "[IPV6]:PORT").
std::optional<WifiAddress> listed_address(const QString& text) {
    // No default port is given, so an entry without one is dropped rather than completed with a
    // guess.
    return parse_wifi_address(text, std::nullopt);
}

} // namespace

QString WifiAddress::text() const {
    // Only an IPv6 host contains a colon. The brackets keep its last group apart from the port,
    // and parse_wifi_address() reads the result back to the same host and port.
    const QString shown_host = host.contains(u':') ? u'[' + host + u']' : host;
    return shown_host + u':' + QString::number(port);
}

// Takes three forms: a bracketed IPv6 address, a bare IPv6 address, and an IPv4 address or host
// name, the first and last with an optional port. The host is returned without brackets. `why` is
// written only on refusal, so a caller must not read it after success.
std::optional<WifiAddress> parse_wifi_address(QStringView typed, std::optional<quint16> default_port,
                                              QString* why) {
    const QString input = typed.trimmed().toString();
    if (input.isEmpty())
        return refuse(why, QStringLiteral("Type the phone's address."));
    QString host;
    // A view into `input`, which therefore has to stay alive and unchanged until the port is
    // parsed below.
    QStringView port_text;
    // Kept apart from port_text because "phone:" has a colon but no digits: it must be refused as
    // a bad port, not quietly given the default.
    bool has_port = false;
    if (input.startsWith(u'[')) {
        const qsizetype close = input.indexOf(u']');
        if (close < 0)
            return refuse(why, QStringLiteral("An IPv6 address needs its closing \"]\"."));
        // For "[::1]:5555" the bracket closes at index 4, so the host is the 3 characters "::1"
        // and the rest is ":5555".
        host = input.mid(1, close - 1);
        const QStringView rest = QStringView(input).sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return refuse(why, QStringLiteral("Only \":PORT\" may follow \"]\"."));
            port_text = rest.sliced(1);
            has_port = true;
        }
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(why, QStringLiteral("That is not an IPv6 address."));
    } else if (input.count(u':') > 1) {
        // A bare IPv6 address: it cannot carry a port without brackets.
        QHostAddress address;
        if (!address.setAddress(input) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(why, QStringLiteral("Write an IPv6 address in brackets: [ADDRESS]:PORT."));
        host = input;
    } else {
        const qsizetype colon = input.indexOf(u':');
        host = colon < 0 ? input : input.left(colon);
        if (colon >= 0) {
            port_text = QStringView(input).sliced(colon + 1);
            has_port = true;
        }
        static const QRegularExpression dotted(QStringLiteral("^[0-9.]+$"));
        // Digits and dots alone would also pass as a host name, so "192.168.1" has to be caught
        // here. The dots are counted because QHostAddress accepts short forms such as "127.1".
        if (dotted.match(host).hasMatch()) {
            QHostAddress address;
            if (host.count(u'.') != 3 || !address.setAddress(host) ||
                address.protocol() != QAbstractSocket::IPv4Protocol)
                return refuse(why, QStringLiteral("That is not an IPv4 address."));
        } else if (!is_host_name(host)) {
            return refuse(why, QStringLiteral("That is not a host name or an IP address."));
        }
    }
    quint16 port = 0;
    if (has_port) {
        const std::optional<quint16> parsed = parse_port(port_text);
        if (!parsed)
            return refuse(why, QStringLiteral("The port is a number from 1 to 65535."));
        port = *parsed;
    } else if (default_port) {
        port = *default_port;
    } else {
        return refuse(why, QStringLiteral("Type the port the phone shows after the address."));
    }
    return WifiAddress{host, port};
}

bool is_pairing_code(QStringView code) {
    if (code.isEmpty() || code.size() > 16)
        return false;
    for (QChar c : code) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The outcome is told by the wording alone, so these prefixes have to match what the server
// writes. The user is shown the address that was asked for, not the one quoted in the answer.
WifiAnswer read_connect_answer(QByteArrayView text, const QString& address) {
    const QString line = shown(text);
    const QString where = one_line_for_display(address);
    if (line.startsWith(QLatin1String("already connected to ")))
        return {WifiAnswer::Outcome::already, QStringLiteral("Already connected to %1").arg(where)};
    if (line.startsWith(QLatin1String("connected to ")))
        return {WifiAnswer::Outcome::connected, QStringLiteral("Connected to %1").arg(where)};
    if (line.startsWith(QLatin1String("failed to authenticate to ")))
        return {WifiAnswer::Outcome::unauthorized,
                QStringLiteral("Connected \u2014 allow debugging on the phone")};
    // "failed to connect to 'HOST:PORT': REASON" (newer servers), "unable to connect to HOST:PORT: REASON"
    // (older ones): the reason follows the address.
    QString reason = line;
    for (const QLatin1String prefix :
         {QLatin1String("failed to connect to "), QLatin1String("unable to connect to ")}) {
        if (!line.startsWith(prefix))
            continue;
        const qsizetype colon = line.indexOf(QLatin1String(": "), prefix.size());
        reason = colon < 0 ? QString() : line.sliced(colon + 2).trimmed();
        break;
    }
    // Searches the reason, not the whole line, so a host name containing "refused" or "timeout" in
    // a prefixed answer cannot choose the message.
    if (reason.contains(QLatin1String("refused"), Qt::CaseInsensitive))
        return {
            WifiAnswer::Outcome::refused,
            QStringLiteral("Could not connect to %1: the connection was refused. Is Wireless debugging on?")
                .arg(where)};
    if (reason.contains(QLatin1String("timed out"), Qt::CaseInsensitive) ||
        reason.contains(QLatin1String("timeout"), Qt::CaseInsensitive))
        return {WifiAnswer::Outcome::no_answer, QStringLiteral("No phone answered at %1.").arg(where)};
    if (reason.isEmpty())
        return {WifiAnswer::Outcome::failed, QStringLiteral("Could not connect to %1.").arg(where)};
    // The reason is not empty at this point, which makes index 0 valid. "No route to host" becomes
    // "no route to host." to finish the sentence.
    reason[0] = reason[0].toLower();
    if (!reason.endsWith(u'.'))
        reason += u'.';
    return {WifiAnswer::Outcome::failed, QStringLiteral("Could not connect to %1: %2").arg(where, reason)};
}

// The result is the refusal: nullopt means the server disconnected the phone, and a value carries
// its words.
std::optional<QString> disconnect_refusal(QByteArrayView text) {
    const QString line = shown(text);
    if (line.startsWith(QLatin1String("disconnected")))
        return std::nullopt;
    return line;
}

// Can be called again as bytes arrive: until the reply is whole, the default PairAnswer comes
// back. A refusal by the protocol is a FAIL status; otherwise the reply is a single frame whose
// text tells success from failure.
PairAnswer read_pair_answer(QByteArrayView bytes) {
    PairAnswer answer;
    // A frame opens with its length in hex digits, and "I" and "L" are none, so FAIL cannot be
    // mistaken for a length.
    if (bytes.size() >= 4 && bytes.first(4) == QByteArrayView("FAIL")) {
        const StatusRead status = read_status(bytes);
        if (status.progress == ReadProgress::incomplete)
            return answer;
        if (status.progress == ReadProgress::malformed)
            return PairAnswer{PairAnswer::Outcome::malformed, one_line_for_display(status.error), {}};
        return PairAnswer{PairAnswer::Outcome::failed, one_line_for_display(status.message.trimmed()), {}};
    }
    const FrameRead frame = read_frame(bytes);
    if (frame.progress == ReadProgress::incomplete)
        return answer;
    if (frame.progress == ReadProgress::malformed)
        return PairAnswer{PairAnswer::Outcome::malformed, one_line_for_display(frame.error), {}};
    answer.text = shown(frame.payload);
    // adb's own client counts an answer that starts so as paired: the text has no other mark.
    if (!answer.text.startsWith(QLatin1String("Successful"))) {
        answer.outcome = PairAnswer::Outcome::failed;
        return answer;
    }
    answer.outcome = PairAnswer::Outcome::paired;
    static const QRegularExpression guid(QStringLiteral("\\[guid=([^\\]\\s]+)\\]"));
    // Matched in the raw payload because the guid is an identifier and must not be altered for
    // display. "[guid=adb-X]" gives "adb-X"; without a match the answer is still paired, with an
    // empty guid.
    const QRegularExpressionMatch match = guid.match(QString::fromUtf8(frame.payload));
    if (match.hasMatch())
        answer.guid = match.captured(1);
    return answer;
}

bool mdns_browsing(QByteArrayView text) {
    return QString::fromUtf8(text).trimmed().startsWith(QLatin1String("mdns daemon version"));
}

// Each line holds instance, service type and address, separated by tabs. A line that does not fit,
// including the empty one after a final newline, is skipped without losing the others.
QList<NearbyService> parse_mdns_services(QByteArrayView text) {
    QList<NearbyService> services;
    for (QByteArrayView line : text.toByteArray().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QList<QByteArray> fields = line.toByteArray().split('\t');
        if (fields.size() != 3 || fields.at(0).isEmpty())
            continue;
        // The type may end in the DNS root dot; "_adb._tcp." and "_adb._tcp" are made equal before
        // the comparison.
        QByteArray type = fields.at(1).trimmed();
        if (type.endsWith('.'))
            type.chop(1);
        NearbyService service;
        if (type == "_adb-tls-pairing._tcp")
            service.kind = NearbyService::Kind::pairing;
        else if (type == "_adb-tls-connect._tcp")
            service.kind = NearbyService::Kind::connect;
        else if (type == "_adb._tcp")
            service.kind = NearbyService::Kind::legacy;
        else
            continue;
        const std::optional<WifiAddress> address = listed_address(QString::fromUtf8(fields.at(2).trimmed()));
        if (!address)
            continue;
        service.instance = QString::fromUtf8(fields.at(0));
        service.address = *address;
        services.append(service);
    }
    return services;
}

// A network serial is either an mDNS service name or HOST:PORT. The last colon is used so that
// "[::1]:5555" is tested on 5555, and it must have something before it; "emulator-5554" has no
// colon and is not one.
bool is_wifi_serial(QStringView serial) {
    if (serial.contains(QLatin1String("._adb-tls-connect._tcp")) ||
        serial.contains(QLatin1String("._adb._tcp")))
        return true;
    const qsizetype colon = serial.lastIndexOf(u':');
    return colon > 0 && parse_port(serial.sliced(colon + 1)).has_value();
}

// Keeps the order of the device list and names each serial once.
QStringList offline_wifi_serials(const DeviceList& unready) {
    QStringList serials;
    for (const DeviceRecord& device : unready) {
        const QString serial = device.serial();
        if (device.state() == DeviceRecord::State::offline && is_wifi_serial(serial) &&
            !serials.contains(serial))
            serials.append(serial);
    }
    return serials;
}

QString wifi_ip_from_route(QStringView output) {
    for (QStringView line : output.split(u'\n')) {
        const QList<QStringView> words = line.trimmed().split(u' ', Qt::SkipEmptyParts);
        const bool wlan = std::any_of(words.begin(), words.end(),
                                      [](QStringView w) { return w.startsWith(QLatin1String("wlan")); });
        const qsizetype src = words.indexOf(QStringView(u"src"));
        if (wlan && src >= 0 && src + 1 < words.size()) {
            const QString ip = words.at(src + 1).toString();
            if (QHostAddress(ip).protocol() == QAbstractSocket::IPv4Protocol)
                return ip;
        }
    }
    return {};
}

QString wifi_ip_from_addr(QStringView output) {
    for (QStringView line : output.split(u'\n')) {
        const QList<QStringView> words = line.trimmed().split(u' ', Qt::SkipEmptyParts);
        if (words.size() >= 2 && words.at(0) == QLatin1String("inet")) {
            const QString ip = words.at(1).toString().section(u'/', 0, 0);
            if (QHostAddress(ip).protocol() == QAbstractSocket::IPv4Protocol)
                return ip;
        }
    }
    return {};
}

// Nothing is escaped: names and passwords from make_qr_pairing() hold only letters, digits and a
// hyphen, none of which has a meaning in this format. Passing both to one arg() call keeps a "%2"
// inside the name from being replaced.
QString QrPairing::text() const {
    return QStringLiteral("WIFI:T:ADB;S:%1;P:%2;;").arg(name, password);
}

QrPairing make_qr_pairing() {
    static constexpr char16_t ALPHABET[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    auto draw = [](int length) {
        // bounded(62) yields 0 to 61, the 26 + 26 + 10 characters, and so never the terminating
        // null at index 62. The system generator is used because the password is a secret.
        QString text;
        for (int i = 0; i < length; ++i)
            text.append(QChar(ALPHABET[QRandomGenerator::system()->bounded(62)]));
        return text;
    };
    // The name is what the phone's service is found by; the prefix tells a user reading the server's
    // list whose it is.
    return QrPairing{QStringLiteral("lumivo-") + draw(10), draw(16)};
}

} // namespace lumivo
