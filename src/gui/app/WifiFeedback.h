#pragma once

#include "core/devices/DeviceRecord.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

class QWidget;

namespace lumivo {

class LumivoController;

// What the window shows of Wi-Fi work that its cards' menus started: a USB phone switched to Wi-Fi
// and a phone disconnected each end in a toast that names the phone as its card does; a switch whose
// phone's address could not be read asks the user for it. A disconnect asked in the Wi-Fi dialog is
// told there, not in a toast.
class WifiFeedback : public QObject {
    Q_OBJECT
public:
    WifiFeedback(LumivoController* controller, QWidget* window);

    // While this dialog is visible, it tells disconnects itself.
    void set_dialog(QWidget* dialog) { dialog_ = dialog; }

Q_SIGNALS:
    void toast_requested(const QString& text, QStringView color);

private:
    void on_switched(const QString& serial, const QString& address, const QString& why);
    void on_disconnected(const QString& serial, const QString& why);
    void ask_address(const QString& serial);
    QString name_of(const QString& serial) const;

    LumivoController* controller_;
    QWidget* window_;
    QPointer<QWidget> dialog_;
    // The names the cards gave each phone, kept after it leaves the list: a disconnect's answer comes
    // once its card has gone.
    QHash<QString, QString> names_;
};

} // namespace lumivo
