#pragma once

#include "core/files/FolderWalk.h"
#include "core/install/DeviceUpload.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace lumivo {

class AdbExchange;
class SyncListing;

// How sending files to a device ended.
struct FileSendResult {
    enum class Problem {
        none,            // every file arrived
        rejected_file,   // a file or folder could not be read here; nothing was sent
        no_server,       // no adb server answered
        device_missing,  // the server does not know the device
        device_refused,  // the device could not store a file (storage full, a name it refuses): `message`
        file_changed,    // a file vanished or changed its size while it was sent
        connection_lost, // the connection ended before the device had everything
        timed_out,       // nothing moved for too long
        cancelled,
    };
    bool success = false;
    Problem problem = Problem::none;
    QString message;     // what adb or the device said, on one line
    QString explanation; // one plain sentence for the user
    // Where each dropped file or folder went (or was going), in the order given: "/sdcard/Download/a
    // (1).jpg".
    QStringList remote_paths;
    int files_sent = 0;
    bool scanned = false; // the media scanner was told about every one of them
};

// Sends files and folders (recursively) to a device's Download folder through the adb server's sync
// protocol, on the event loop of the thread that owns it. Nothing there is ever overwritten: a name
// that is taken becomes "name (1).ext", a folder "name (1)" (what is inside keeps its names). Once
// everything has arrived, the media scanner is told, so that pictures and music show in the phone's apps.
//
// Folders are walked first, a few entries per turn of the loop (see FolderWalk). It ends once, with
// `finished` (never from within start() or cancel()). A file cut short by cancel() or a lost
// connection is removed by adbd itself, which deletes a file whose transfer failed.
class FileSend : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds step{15000};    // a listing, a scan
        std::chrono::milliseconds stalled{30000}; // no byte moves while a file is being sent
        // A dropped folder is walked a few entries per turn of the event loop: at most this many, and
        // for no longer than `walk_turn`.
        qsizetype walk_batch = 200;
        std::chrono::microseconds walk_turn{4000};
    };
    // A folder of more files than this is not sent: a mistaken drop of a whole disk would otherwise
    // run for hours.
    static constexpr qsizetype FILE_LIMIT = 10000;

    FileSend(quint16 port, const QString& serial, const QStringList& paths, const Timing& timing,
             QObject* parent = nullptr);
    ~FileSend() override;

    void start();
    void cancel();

    QString serial() const { return serial_; }
    QStringList paths() const { return paths_; }
    qint64 total() const { return total_; } // bytes; known once the folders have been walked

Q_SIGNALS:
    void progress(qint64 sent, qint64 total);
    void finished(const lumivo::FileSendResult& result);

private:
    void on_walked(const FolderWalk::Result& walked);
    void on_listing(const QSet<QString>& taken);
    void send_next();
    void scan_next();
    // Ends the walk, listing, upload or scan under way without its answer.
    void stop_step();
    void finish(FileSendResult result);
    FileSendResult failure(FileSendResult::Problem problem, const QString& message,
                           const QString& explanation) const;
    FileSendResult from_upload(const DeviceUpload::Result& result) const;

    quint16 port_;
    QString serial_;
    QStringList paths_;
    Timing timing_;
    QList<WalkedFile> items_;
    QStringList remote_tops_; // per entry of paths_
    qint64 total_ = 0;
    qint64 done_bytes_ = 0;
    qsizetype next_ = 0;
    qsizetype next_scan_ = 0;
    bool all_scanned_ = true;
    FolderWalk* walk_ = nullptr;
    SyncListing* listing_ = nullptr;
    DeviceUpload* upload_ = nullptr;
    AdbExchange* exchange_ = nullptr;
    bool started_ = false;
    bool cancelling_ = false;
    bool finished_ = false;
};

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::FileSendResult)
