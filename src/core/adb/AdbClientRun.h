#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QTimer;

namespace lumivo {

// One run of the bundled adb client on the event loop, for the two things only a client does: start
// a server when none listens (`adb start-server`: the client forks the server, which lives on for
// every adb client of the machine, and exits), and say its own version (`adb version`). Without
// `capture`, its standard output and error go to the null device, never to us: a server it starts
// inherits them, and a pipe of ours would stay open for as long as that server runs.
class AdbClientRun : public QObject {
    Q_OBJECT
public:
    explicit AdbClientRun(QObject* parent = nullptr);
    ~AdbClientRun() override;

    // Starts `adb` with `arguments` unless a run is under way; finished() follows once it has exited,
    // could not start, or outlived `bound` (it is then ended: a server it started lives on). With
    // `capture`, its standard output (up to a pipe's worth) comes with finished().
    void start(const QString& adb, const QStringList& arguments, std::chrono::milliseconds bound,
               bool capture = false);
    bool is_running() const;

Q_SIGNALS:
    // `exited`: it ran and exited by itself.
    void finished(bool exited, const QByteArray& output);

private:
    struct Child; // the platform's handle on the client
    void end(bool exited, bool report);

    std::unique_ptr<Child> child_;
    QTimer* bound_;
};

} // namespace lumivo
