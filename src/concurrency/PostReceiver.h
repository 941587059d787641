#pragma once

#include <QObject>

#include <functional>

namespace lumivo {

// Lives on the UI thread as a child of the main window and receives the poster's wake-ups.
class PostReceiver : public QObject {
    Q_OBJECT
public:
    explicit PostReceiver(QObject* parent) : QObject(parent) {}
    ~PostReceiver() override {
        if (on_destroy)
            on_destroy();
    }
    std::function<void()> on_wake;
    std::function<void()> on_destroy;

public Q_SLOTS:
    void wake() {
        if (on_wake)
            on_wake();
    }
};

} // namespace lumivo
