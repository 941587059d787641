#pragma once

#include "core/adb/ServiceConnection.h"
#include "core/files/FileSendPlan.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QTimer;

namespace lumivo {

struct AdbHandover;
struct AdbResult;

// The names in one folder of a device, through the sync protocol's LIST on a connection of its own.
// A folder that does not exist lists empty, as adbd answers. It ends once, with `done` (never from
// within start()); abort() ends it without a signal.
class SyncListing : public QObject {
    Q_OBJECT
public:
    struct Result {
        enum class Outcome {
            ok,
            no_server,      // nothing accepted the connection
            device_missing, // host:transport was refused: `message` is the server's
            failed,         // the listing broke off, or was no listing: `message`
        };
        Outcome outcome = Outcome::failed;
        bool ok = false;
        QList<SyncEntry> entries; // without "." and ".."
        QString message;          // why not
    };
    // More entries than a person keeps in one folder: a peer that sends more is not listing a folder.
    static constexpr qsizetype ENTRY_LIMIT = 200000;

    SyncListing(quint16 port, const QByteArray& serial, const QByteArray& remote_dir,
                std::chrono::milliseconds timeout, QObject* parent);
    // Only the entries whose lower-cased name `keep` takes are kept (their names lower-cased); the
    // others are counted against ENTRY_LIMIT and dropped at once.
    void set_filter(std::function<bool(const QString& lowered)> keep) { keep_ = std::move(keep); }
    void start();
    void abort();

Q_SIGNALS:
    void done(const lumivo::SyncListing::Result& result);

private:
    enum class Stage { opening, listing, finished };
    void on_opened(const AdbHandover& opened);
    void on_refused(const AdbResult& result);
    void take(const QByteArray& received);
    void closed();
    void finish(Result::Outcome outcome, const QString& message = {});

    quint16 port_;
    QByteArray serial_;
    QByteArray remote_dir_;
    std::chrono::milliseconds timeout_;
    ServiceConnection connection_;
    QTimer* timer_;
    Stage stage_ = Stage::opening;
    QByteArray buffer_;
    QList<SyncEntry> entries_;
    qsizetype listed_ = 0;
    std::function<bool(const QString&)> keep_;
};

} // namespace lumivo
