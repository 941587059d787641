#pragma once

#include "core/adb/ServiceConnection.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <deque>
#include <memory>

class QTcpSocket;
class QIODevice;
class QTimer;

namespace lumivo {

class AdbExchange;
class ZipArchive;
struct AdbHandover;
struct AdbResult;

// One service of a device on a connection of its own to the adb server: host:transport:SERIAL, the
// service (an install through exec: or abb_exec:, sync: for a push, or a plain command), the bytes of a
// file when it has one, and the device's answer. The file is read in small chunks, and only while little
// waits in the socket's buffer, so a file of any size holds a few hundred kilobytes of memory at most.
//
// It ends once, with `done` (never from within start()); abort() ends it without a signal. A file that
// is not exactly as long as announced is never sent whole: the package manager would take whatever
// arrived as the APK.
class DeviceUpload : public QObject {
    Q_OBJECT
public:
    enum class Framing {
        raw,  // the bytes as they are; the device's answer is what it prints until it closes
        sync, // in the sync protocol's DATA chunks after SEND, then DONE; the answer is OKAY or FAIL
    };
    struct Setup {
        quint16 port = 0;
        QByteArray serial;
        QByteArray service;
        Framing framing = Framing::raw;
        QString file;                              // none: the service only answers
        QString entry;                             // when `file` is a bundle: the entry sent from it
        qint64 size = 0;                           // as announced to the device
        QByteArray remote_path;                    // sync: where the file goes
        quint32 mtime = 0;                         // sync: DONE's modification time
        std::chrono::milliseconds stalled{30000};  // nothing moves while connecting or sending
        std::chrono::milliseconds verdict{300000}; // the answer, once every byte has left
    };
    struct Result {
        enum class Outcome {
            answered,        // raw: `answer` holds what the device printed; sync: OKAY
            no_server,       // nothing accepted the connection
            device_missing,  // host:transport was refused: `message` is the server's
            service_refused, // the service was refused (FAIL): `message`
            sync_failed,     // the device answered FAIL to the push: `message`
            file_changed,    // the file vanished, or its length is no longer the one announced
            connection_lost, // the server closed before an answer, and still answers
            server_stopped,  // the connection ended because the server did: it no longer answers
            timed_out,
        };
        Outcome outcome = Outcome::connection_lost;
        QByteArray answer;
        QString message;
        // The service was taken and every byte of its file (if any) left for the server: only the answer
        // was still to come.
        bool all_sent = false;
    };

    DeviceUpload(const Setup& setup, QObject* parent);
    ~DeviceUpload() override;
    void start();
    void abort();
    qint64 sent() const { return sent_; }

Q_SIGNALS:
    // The file's bytes that have left for the server so far (framing bytes not counted).
    void progress(qint64 sent);
    void done(const lumivo::DeviceUpload::Result& result);

private:
    enum class Stage { opening, streaming, answering, checking_server, finished };

    void on_opened(const AdbHandover& opened);
    void on_refused(const AdbResult& result);
    void on_ready_read();
    void take_answer();
    void on_bytes_written(qint64 bytes);
    void on_disconnected();
    void on_timeout();
    void pump();
    void write(const QByteArray& bytes, bool payload);
    void check_sync_answer();
    void arm_timer();
    QString open_entry();
    void close_source();
    void finish(Result::Outcome outcome, const QString& message = {});
    void check_server(Result result);
    void end(const Result& result);

    Setup setup_;
    ServiceConnection connection_;
    QPointer<AdbExchange> server_check_; // after a lost connection: is the server still there?
    QTcpSocket* socket_ = nullptr;       // once it is open
    QTimer* timer_;
    QFile file_;
    std::unique_ptr<ZipArchive> archive_;
    std::unique_ptr<QIODevice> entry_;
    QIODevice* source_ = nullptr; // file_ or entry_
    Stage stage_ = Stage::opening;
    QByteArray buffer_;
    qint64 read_ = 0; // bytes of the file read and queued
    qint64 sent_ = 0; // bytes of the file written to the system
    bool queued_all_ = false;
    // What the socket's buffer holds, in order: byte counts, and whether they are the file's.
    std::deque<std::pair<qint64, bool>> in_flight_;
};

} // namespace lumivo
