#pragma once

#include <QFrame>
#include <QStringView>

class QLabel;

namespace lumivo {

// A transient notice floating over the main window, its centre at 50 % of the width and 95 % of the
// height, above everything. Each toast removes itself TOAST_MS after its creation.
class Toast : public QFrame {
    Q_OBJECT
public:
    static constexpr int TOAST_MS = 3000;

    Toast(QWidget* window, const QString& message, QStringView color);

    QLabel* label() const { return label_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    QLabel* label_ = nullptr;
};

} // namespace lumivo
