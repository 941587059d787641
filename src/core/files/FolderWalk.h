#pragma once

#include <QDir>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class QDirIterator;

namespace lumivo {

// One file found among dropped files and folders.
struct WalkedFile {
    QString local;
    QString relative; // below the top-level folder, with '/'; empty for a file dropped as such
    int top = 0;      // which of the paths given
    qint64 size = 0;
};

// Lists the files of dropped files and folders (recursively) on the event loop of the thread that owns
// it, a few entries per turn, so that a folder on a slow or network disk never holds the window up: each
// entry may cost a round trip to the disk. It ends once, with `done` (never from within start()), unless
// aborted or destroyed first.
class FolderWalk : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QStringList paths;
        qsizetype file_limit = 10000; // more files than this are refused
        // One turn of the loop looks at no more entries than `batch`, and starts no new one after `turn`.
        qsizetype batch = 200;
        std::chrono::microseconds turn{4000};
    };
    struct Result {
        std::optional<QString> refusal; // one plain sentence; nothing is listed then
        QList<WalkedFile> files;
        qint64 total = 0; // bytes
    };

    explicit FolderWalk(Setup setup, QObject* parent = nullptr);
    ~FolderWalk() override;

    void start();
    // Stops where it is and says nothing more.
    void abort();

Q_SIGNALS:
    void done(const lumivo::FolderWalk::Result& result);

private:
    void run_turn();
    bool step(); // looks at one entry; true once the walk is over
    bool refuse(const QString& why);

    Setup setup_;
    Result result_;
    QTimer turn_timer_;
    int top_ = 0;
    QDir root_;
    std::unique_ptr<QDirIterator> entries_; // of the folder `top_` while it is walked
    bool started_ = false;
    bool over_ = false;
};

} // namespace lumivo
