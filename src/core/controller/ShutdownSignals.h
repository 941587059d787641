#pragma once

#include <QObject>

class QSocketNotifier;

namespace lumivo {

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) as a Qt signal on the event loop,
// so that they run the same shutdown as closing the window. The handler only writes the signal's
// number to a pipe (the one thing a handler may safely do); the loop reads it. One at a time; POSIX
// only (on Windows nothing is caught and requested() never comes).
class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    explicit ShutdownSignals(QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~ShutdownSignals() override;

Q_SIGNALS:
    void requested(int signal_number);

private:
    void read_signals();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace lumivo
