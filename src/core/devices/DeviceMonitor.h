#pragma once

#include "core/adb/AdbExchange.h"
#include "core/devices/DeviceRecord.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace lumivo {

class AdbDeviceTracker;
class AdbClientRun;

// Keeps the list of attached devices through the adb server's own protocol, on the event loop of
// the thread that owns it, with no process per question: one open connection tells it at once when
// a device comes, goes or allows USB debugging. A device that turns ready has its model, maker,
// Android version and screen size read once while it stays connected; its battery level is read at
// each tick. Devices are asked side by side, each one command at a time, so one that hangs holds
// up only its own record.
//
// When no server listens, it runs the bundled `adb start-server` once and connects again, retrying
// with back-off; it never asks a server to end, whatever its version, since other programs use it.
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
        std::chrono::milliseconds listing{5000};       // the server's first list, and each health check
        std::chrono::milliseconds query{3000};         // one command on a device
        std::chrono::milliseconds details_grace{1000}; // a new device waits this long for its details
        std::chrono::milliseconds start_server{10000}; // `adb start-server`, start to end
        std::chrono::milliseconds first_retry{250};
        std::chrono::milliseconds longest_retry{4000};
        int parallel_queries = 8; // devices asked at once
    };

    explicit DeviceMonitor(quint16 port, QObject* parent = nullptr);
    DeviceMonitor(quint16 port, const Timing& timing, QObject* parent = nullptr);
    ~DeviceMonitor() override;

    // The bundled adb: it starts a server when none listens (without one, the monitor only waits for
    // a server), and it is asked its own version once.
    void set_adb_path(const QString& adb);
    // Starts following the server; later calls do nothing.
    void start();
    // Once per poll: the battery level of every ready device, and whether the server still answers.
    void tick();
    // Reads every value of every device again, and tries a missing server again at once (starting it
    // again if need be).
    void refresh();

    bool is_started() const { return started_; }
    const DeviceList& devices() const { return published_; }
    ServerState server_state() const { return state_; }
    // host:version's number (41 for adb 1.0.41), once the server has answered it.
    std::optional<int> server_version() const { return server_version_; }
    // The bundled adb's own version in the same numbering, once it has said it.
    std::optional<int> client_version() const { return client_version_; }
    quint16 port() const { return port_; }

Q_SIGNALS:
    // The records in the server's order, each with what has been read of it so far.
    void devices_changed(const lumivo::DeviceList& devices);
    void server_state_changed(lumivo::DeviceMonitor::ServerState state);

private:
    // What has been read of one ready device while it stays connected.
    struct Details {
        QString serial;
        bool read = false; // model, maker, version and size have been asked (answered or not)
        QString model, manufacturer, android_version, resolution;
        std::optional<int> battery;
        bool shell_v2 = false;
        bool busy = false;                 // a command of its own is queued or under way
        std::optional<DeviceRecord> shown; // its record as last published, until something of it changes
        QElapsedTimer ready_for;
    };
    struct Job {
        QString key;
        bool details = false; // all of them; otherwise the battery level alone
    };
    using Step = std::function<void(Details&, const std::optional<QString>&)>;

    void _connect();
    void _on_listed(const QByteArray& lines);
    void _on_lost(AdbResult::Outcome why, const QString& message);
    void _set_state(ServerState state);
    // Ends every device command and check under way, without their answers.
    void _abandon_jobs();
    void _forget_devices();
    void _retry_later();
    void _start_server();
    void _check_server();

    void _queue(const QString& key, bool details);
    void _run_queue();
    void _run_details(const QString& key);
    void _run_steps(const QString& key, QList<std::pair<QByteArray, Step>> steps);
    void _run_battery(const QString& key);
    void _job_done(const QString& key);
    void _shell(const QString& key, const QByteArray& command,
                std::function<void(const std::optional<QString>&)> done);

    void _publish();
    DeviceRecord _record_for(const DeviceRecord& listed, const Details& details) const;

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
    bool checking_server_ = false;

    DeviceList listed_;               // the server's last list
    QHash<QString, Details> details_; // by serial and transport, of the ready devices listed
    QList<Job> queue_;
    int running_ = 0;
    QSet<QString> running_keys_;
    bool running_queue_ = false;
    bool run_queue_again_ = false;
    quint64 generation_ = 0; // of the jobs under way: answers of abandoned ones are dropped
    DeviceList published_;
};

} // namespace lumivo
