#pragma once

#include "core/adb/AdbExchange.h"
#include "core/devices/DeviceRecord.h"
#include "core/devices/DisplayText.h"
#include "core/wifi/WifiParsers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QTimer;

namespace lumivo {

// What a pairing or a connection the user started has come to, in words the dialog shows.
struct WifiProgress {
    enum class Stage { idle, waiting_for_phone, pairing, connecting, connected, failed };
    Stage stage = Stage::idle;
    QString text;    // one display line; never a password or a code
    QString address; // a connect by address: the address it is about

    bool operator==(const WifiProgress&) const = default;
};

// Phones over the network, through the adb server alone: the server browses mDNS, pairs and connects,
// and this asks it to, one request per question, on the event loop of its thread. It asks nothing by
// itself: the nearby list is polled only while watch_nearby() is on, or a QR pairing waits for its phone.
// The QR password and a typed code live only in the request that carries them.
class WifiLink : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds request{5000}; // disconnect, mDNS and a phone's own answers
        // host:connect: the server tries an address for up to ADB_CONNECT_SECONDS, then answers.
        std::chrono::milliseconds connect{(ADB_CONNECT_SECONDS + 3) * 1000};
        std::chrono::milliseconds pair{30000};          // host:pair blocks while the phone is asked
        std::chrono::milliseconds nearby_poll{500};     // the nearby list, at most twice a second
        std::chrono::milliseconds appear{10000};        // a connected phone, until its card shows
        std::chrono::milliseconds reconnect_pause{500}; // after tcpip, adbd restarts before it listens
        int reconnect_tries = 10;
    };
    // What the server can do for phones over the network, as host:mdns:check tells.
    enum class Support { unknown, full, no_browsing, old_server };
    Q_ENUM(Support)

    static QString old_server_reason() {
        return QStringLiteral("this adb server cannot pair: it needs adb from platform-tools 30 or newer");
    }

    explicit WifiLink(quint16 port, QObject* parent = nullptr);
    WifiLink(quint16 port, const Timing& timing, QObject* parent = nullptr);

    Support support() const { return support_; }
    // Asks host:mdns:check, once per server connection; forget_support() when the server went away.
    void check_support();
    void forget_support();

    // Connect by address: "Connecting to …", then "Connected to …" once the phone is listed, or why
    // not, in our words with the server's reason kept.
    void connect_to(const WifiAddress& address);
    void disconnect_from(const QString& serial);
    // Pair with the code the phone shows at `address`; the paired phone then connects by its mDNS name.
    void pair(const WifiAddress& address, const QString& code);
    // Pair with the phone that scans `qr`: its pairing service appears under the QR's name.
    void pair_by_qr(const QrPairing& qr);
    // Ends the pairing or connection under way without a word (the dialog closed).
    void cancel();
    const WifiProgress& progress() const { return progress_; }

    // USB phone to Wi-Fi: its address is read (or `ip` taken when given), adbd restarts on TCP 5555, and
    // the address is connected.
    void switch_to_wifi(const QString& serial, const QString& ip = {});

    // The nearby list is polled while on (on a server that browses mDNS), and told with the offline
    // network addresses, which every server lists.
    void watch_nearby(bool on);
    const QList<NearbyService>& nearby() const { return nearby_; }
    const QStringList& offline() const { return offline_; }

    // The server's devices, as the monitor lists them: a phone that was connected is waited for here.
    void take_devices(const DeviceList& devices);
    // The rest of the monitor's list (devices without a card): the offline network addresses come
    // from there, so the link asks the server no list of its own.
    void take_unready(const DeviceList& unready);

Q_SIGNALS:
    void support_changed(lumivo::WifiLink::Support support);
    void progress_changed(const lumivo::WifiProgress& progress);
    void nearby_changed(const QList<lumivo::NearbyService>& services, const QStringList& offline);
    // The server let the transport go (`why` empty), or why not.
    void disconnected(const QString& serial, const QString& why);
    // Switching a USB phone: its address could not be read, and the user is asked for it.
    void address_needed(const QString& serial);
    // The phone is connected at `address` (`why` empty), or why not.
    void switched(const QString& serial, const QString& address, const QString& why);

private:
    void set_progress(WifiProgress::Stage stage, const QString& text, const QString& address = {});
    void poll_nearby();
    bool wants_nearby() const;
    void update_polling();
    void on_nearby(const QList<NearbyService>& services);
    void connect_failed(const QString& text, const WifiAddress& address);
    void send_pair(const WifiAddress& address, const QString& secret);
    void on_paired(const PairAnswer& answer);
    void connect_job(const WifiAddress& address);
    void wait_for_phone();
    bool find_phone(const DeviceList& devices);
    void read_address(const QString& serial, int attempt);
    void restart_on_tcp(const QString& serial, const QString& ip);
    void connect_switched(const QString& serial, const WifiAddress& address, int tries_left);
    AdbExchange* ask(const QList<QByteArray>& requests, AdbExchange::Reply reply,
                     std::chrono::milliseconds timeout, AdbExchange::Done done, QObject* owner = nullptr);

    quint16 port_;
    Timing timing_;
    Support support_ = Support::unknown;
    bool checking_ = false;
    QTimer* poll_;
    QTimer* appear_;
    bool watching_ = false;
    bool nearby_asked_ = false;
    QList<NearbyService> nearby_;
    QStringList offline_;
    DeviceList devices_;

    // The job the dialog shows; its exchanges are this object's children, gone with cancel().
    QPointer<QObject> job_;
    WifiProgress progress_;
    std::optional<QrPairing> qr_; // waiting for the phone's pairing service
    QString pairing_with_;        // the service's instance while pairing
    QString wanted_guid_;         // a paired phone's mDNS name
    std::optional<WifiAddress> wanted_address_;
    bool connect_sent_ = false;
};

} // namespace lumivo
