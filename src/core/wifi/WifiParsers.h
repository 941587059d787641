#pragma once

#include "core/devices/DeviceRecord.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace lumivo {

// What the adb server says about phones on the network, and what the user types about them, as pure
// functions: no socket is opened here.

// A phone's address on the network: a host name, an IPv4 address or an IPv6 one, and a port.
struct WifiAddress {
    QString host; // without brackets
    quint16 port = 0;

    // As requests name it: "HOST:PORT", or "[IPV6]:PORT".
    QString text() const;
    bool operator==(const WifiAddress&) const = default;
};

// The port a phone switched to TCP listens on, and what "connect by address" takes when none is typed.
inline constexpr quint16 DEFAULT_ADB_PORT = 5555;

// What the user typed: "HOST", "HOST:PORT", "IPV4[:PORT]", "[IPV6][:PORT]" or a bare IPv6 address.
// Without a port the address takes `default_port`, or is refused when there is none (a pairing service
// has no usual port). Checked before anything is sent; `why` says what is wrong, in the user's words.
std::optional<WifiAddress> parse_wifi_address(QStringView typed, std::optional<quint16> default_port,
                                              QString* why = nullptr);

// A pairing code as the phone shows it: digits only (six on every phone so far).
bool is_pairing_code(QStringView code);

// What host:connect answered: it says OKAY and puts the outcome in its text, which is said here in
// our words, with adb's reason kept.
struct WifiAnswer {
    enum class Outcome {
        connected,    // "connected to …"
        already,      // "already connected to …"
        unauthorized, // "failed to authenticate to …": connected, the phone has to allow debugging
        refused,      // the address answered, but nothing listens there
        no_answer,    // nobody answered at the address (adb tries for up to ADB_CONNECT_TRIES)
        failed,       // another reason, kept in the text
    };
    Outcome outcome = Outcome::failed;
    QString text; // one display line
    bool ok() const { return outcome == Outcome::connected || outcome == Outcome::already; }
};
// How long the adb server tries to reach an address before it gives up on it.
inline constexpr int ADB_CONNECT_SECONDS = 10;
WifiAnswer read_connect_answer(QByteArrayView text, const QString& address);
// host:disconnect says "disconnected SERIAL" when it let the transport go; anything else is its reason
// (empty when it let go).
std::optional<QString> disconnect_refusal(QByteArrayView text);

// host:pair's answer, all of what followed its first OKAY: a length-prefixed text (success, or
// "Failed: …" from an older server), or FAIL and its text (a newer one).
struct PairAnswer {
    enum class Outcome { incomplete, paired, failed, malformed };
    Outcome outcome = Outcome::incomplete;
    QString text; // one display line
    QString guid; // "[guid=…]" of a success: the name the phone offers its connection under
};
PairAnswer read_pair_answer(QByteArrayView bytes);

// host:mdns:check's text: a daemon version when the server browses, "ERROR: …" when browsing is off.
bool mdns_browsing(QByteArrayView text);

// One service the server's mDNS browser found.
struct NearbyService {
    enum class Kind { pairing, connect, legacy };
    QString instance; // as the server wrote it: the QR name is compared against it
    Kind kind = Kind::connect;
    WifiAddress address;

    bool operator==(const NearbyService&) const = default;
};
// host:mdns:services: "instance<TAB>service<TAB>ADDRESS:PORT" lines, a service type with or without
// its trailing dot; a heading, a line of another shape or another service type is left out.
QList<NearbyService> parse_mdns_services(QByteArrayView text);

// A serial the server gives a transport over the network: "HOST:PORT" of a connect by address, or the
// mDNS name of a paired phone that reconnected by itself ("adb-SERIAL-ID._adb-tls-connect._tcp").
bool is_wifi_serial(QStringView serial);
// The network serials among the devices without a card that are offline: the server keeps trying them,
// and the user may want them gone.
QStringList offline_wifi_serials(const DeviceList& unready);

// The phone's Wi-Fi address from `ip route` (the wlan line's "src"), or from `ip -f inet addr show
// wlan0` (its "inet" address); empty when neither says one.
QString wifi_ip_from_route(QStringView output);
QString wifi_ip_from_addr(QStringView output);

// What the QR code holds for a phone to pair with this computer: a fresh name and password, letters
// and digits from the system's secure random source.
struct QrPairing {
    QString name;
    QString password;
    QString text() const; // WIFI:T:ADB;S:<name>;P:<password>;;
};
QrPairing make_qr_pairing();

} // namespace lumivo
