#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace lumivo {

// Lives on the UI thread as a child of the main window: receives the poster's wake-ups and owns the
// one timer that brings the next delayed post due.
class PostReceiver : public QObject {
    Q_OBJECT
public:
    explicit PostReceiver(QObject* parent) : QObject(parent) {
        // The default coarse timer may fire up to 5 % early for long delays; posts must not run early.
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, &PostReceiver::wake);
    }
    ~PostReceiver() override {
        if (on_destroy)
            on_destroy();
    }

    QTimer timer;
    std::function<void()> on_wake;
    std::function<void()> on_destroy;

public Q_SLOTS:
    void wake() {
        if (on_wake)
            on_wake();
    }
};

} // namespace lumivo
