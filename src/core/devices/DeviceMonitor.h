#pragma once

#include "core/adb/AdbExchange.h"
#include "core/devices/DeviceReading.h"
#include "core/devices/DeviceRecord.h"
#include "core/devices/QueryQueue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class QTimer;

namespace lumivo {

class AdbDeviceTracker;
class AdbClientRun;

// Keeps the list of attached devices through the adb server's own protocol, on the event loop of
// the thread that owns it, with no process per question: one open connection tells it at once when
// a device comes, goes or allows USB debugging, and the server's list, asked at each tick, tells
// what that stream keeps to itself (adb does not push every change of a device on TCP). A device
// that turns ready has its model, maker, Android version and screen size read once while it stays
// connected; its battery level is read at each tick. Devices are asked side by side, each one command
// at a time; one that hangs costs only itself: its late command leaves its room to the others, and
// once a command of it timed out it rests, then waits behind the devices that answer.
//
// When no server listens, it runs the bundled `adb start-server` once and connects again, retrying
// with back-off; it never asks a server to end, whatever its version, since other programs use it.
// Whatever listens counts as a server once it has answered a request as one does.
class DeviceMonitor : public QObject {
    Q_OBJECT
public:
    enum class ServerState {
        connecting,      // not yet listed: the first connection is being made
        starting_server, // no server listened; `adb start-server` runs
        listing,         // following the server's list
        not_responding,  // the server went away, hangs or cannot be started; trying again
    };
    Q_ENUM(ServerState)

    struct Timing {
        std::chrono::milliseconds listing{5000};       // the server's first list, and each check of it
        std::chrono::milliseconds query{3000};         // one command on a device
        std::chrono::milliseconds slow_battery{10000}; // a battery read after one that timed out
        std::chrono::milliseconds overdue{500};        // an answer later than this leaves its room to others
        std::chrono::milliseconds first_rest{2000};    // a device whose command timed out rests, then twice
        std::chrono::milliseconds longest_rest{30000}; // as long after each time-out in a row, up to this
        std::chrono::milliseconds details_grace{1000}; // a new device waits this long for its details
        std::chrono::milliseconds start_server{10000}; // `adb start-server`, start to end
        std::chrono::milliseconds first_retry{250};
        std::chrono::milliseconds longest_retry{4000};
        int parallel_queries = 8; // commands at once of devices that answer in time
        int late_queries = 4;     // commands at once of devices that timed out (late answers aside)
    };

    explicit DeviceMonitor(quint16 port, QObject* parent = nullptr);
    DeviceMonitor(quint16 port, const Timing& timing, QObject* parent = nullptr);
    ~DeviceMonitor() override;

    // The bundled adb: it starts a server when none listens (without one, the monitor only waits for
    // a server), and it is asked its own version once.
    void set_adb_path(const QString& adb);
    // Starts following the server; later calls do nothing.
    void start();
    // Once per poll: the battery level of every ready device, and the server's list, which also says
    // whether it still answers.
    void tick();
    // Asks the server's list and reads every value of every device again at once, and tries a missing
    // server again at once (starting it again if need be).
    void refresh();

    bool is_started() const { return started_; }
    const DeviceList& devices() const { return published_; }
    // The rest of the server's list: devices it holds that have no card (offline, still connecting,
    // in the bootloader, ...), each with its serial and state as listed.
    const DeviceList& unready() const { return unready_; }
    ServerState server_state() const { return state_; }
    // host:version's number (41 for adb 1.0.41), once the server has answered it.
    std::optional<int> server_version() const { return server_version_; }
    // The bundled adb's own version in the same numbering, once it has said it.
    std::optional<int> client_version() const { return client_version_; }
    quint16 port() const { return port_; }

Q_SIGNALS:
    // The records in the server's order, each with what has been read of it so far.
    void devices_changed(const lumivo::DeviceList& devices);
    void unready_changed(const lumivo::DeviceList& unready);
    void server_state_changed(lumivo::DeviceMonitor::ServerState state);
    // The server answered (a list, or that it is gone) or could not be reached: what a refresh waits
    // for.
    void server_answered();

private:
    // One ready device, while it stays connected: what is read of it, and where its reading stands.
    struct Device {
        DeviceReading reading;
        bool asking = false;               // a command of it is under way
        bool resting = false;              // after a time-out, until its rest ends
        quint64 rest = 0;                  // which rest, so that an older one's end is ignored
        std::optional<DeviceRecord> shown; // its record as last published, until something of it changes
        QElapsedTimer ready_for;
    };

    void open_stream();
    void on_stream_listed(const QByteArray& lines);
    void on_lost(AdbResult::Outcome why, const QString& message);
    void on_healthy();
    void set_state(ServerState state);
    void take_list(const QByteArray& lines);
    // Ends every device command and check under way, without their answers.
    void abandon_jobs();
    void forget_devices();
    void retry_later();
    void start_server();
    void check_version();
    void check_list();

    void want(const QString& key, const Device& device);
    void run_queue();
    void ask(const QString& key, Device& device, QueryQueue::Room room);
    void on_overdue();
    void on_answer(const QString& key, const DeviceReading::Command& command, const AdbResult& result,
                   qint64 elapsed_ms);
    void on_refused(const QString& key, DeviceRecord::State state);
    void send_to_rest(const QString& key, Device& device);

    void publish();
    void set_unready(DeviceList unready);

    quint16 port_;
    Timing timing_;
    QString adb_;
    AdbDeviceTracker* tracker_;
    AdbClientRun* starter_;
    AdbClientRun* version_probe_;
    std::optional<int> client_version_;
    QTimer* retry_;
    QTimer* grace_;
    QObject* jobs_ = nullptr; // parent of every device command and check under way
    ServerState state_ = ServerState::connecting;
    bool started_ = false;
    bool server_start_tried_ = false;
    std::chrono::milliseconds next_retry_;
    std::optional<int> server_version_;
    bool healthy_ = false;                 // what listens has answered a request as a server does
    std::optional<QByteArray> held_lines_; // the stream's list, until then
    bool checking_version_ = false;
    bool checking_list_ = false;
    quint64 stream_lists_ = 0; // lists the stream has sent

    std::optional<QByteArray> taken_lines_; // the server's last list, as it came
    DeviceList listed_;                     // the same, parsed: the devices with a card
    DeviceList unready_;                    // and those without
    QHash<QString, Device> devices_;        // by serial and transport, of the ready devices listed
    QueryQueue queue_;
    // A command under way: where it counts, until it is answered.
    struct Command {
        QueryQueue::Room room;
        bool answered = false;
    };
    std::deque<std::pair<qint64, std::shared_ptr<Command>>> on_time_; // by when each is overdue
    QTimer* overdue_;
    QElapsedTimer clock_;
    bool running_queue_ = false;
    bool run_queue_again_ = false;
    quint64 generation_ = 0; // of the jobs under way: answers of abandoned ones are dropped
    quint64 last_rest_ = 0;
    bool changed_ = false; // something shown may have changed since the last publish
    DeviceList published_;
    QHash<QString, qsizetype> published_at_; // by serial and transport
};

} // namespace lumivo
