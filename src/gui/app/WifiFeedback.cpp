#include "gui/app/WifiFeedback.h"

#include "core/controller/LumivoController.h"
#include "core/devices/DisplayText.h"
#include "gui/cards/DeviceCard.h"
#include "gui/theme/Palette.h"

#include <QInputDialog>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace lumivo {

namespace {

// A reason that is a sentence of its own, as the middle of ours: "Could not …" → "could not …".
QString as_clause(const QString& why) {
    QString text = one_line_for_display(why);
    if (text.size() > 1 && text.at(0).isUpper() && text.at(1).isLower())
        text[0] = text.at(0).toLower();
    return text;
}

} // namespace

WifiFeedback::WifiFeedback(LumivoController* controller, QWidget* window)
    : QObject(window), controller_(controller), window_(window) {
    connect(controller_, &LumivoController::devices_changed, this, [this](const DeviceList& devices) {
        for (const DeviceRecord& device : devices)
            names_.insert(device.serial(), DeviceCard::display_name(device));
    });
    connect(controller_, &LumivoController::wifi_switched, this, &WifiFeedback::on_switched);
    connect(controller_, &LumivoController::wifi_disconnected, this, &WifiFeedback::on_disconnected);
    connect(controller_, &LumivoController::wifi_address_needed, this, &WifiFeedback::ask_address);
}

QString WifiFeedback::name_of(const QString& serial) const {
    return names_.value(serial, one_line_for_display(serial));
}

void WifiFeedback::on_switched(const QString& serial, const QString& address, const QString& why) {
    if (why.isEmpty())
        Q_EMIT toast_requested(u"%1 is connected over Wi-Fi at %2: the cable may be unplugged now."_s.arg(
                                   name_of(serial), one_line_for_display(address)),
                               ACCENT);
    else
        Q_EMIT toast_requested(u"Could not switch %1 to Wi-Fi: %2"_s.arg(name_of(serial), as_clause(why)),
                               RED);
}

void WifiFeedback::on_disconnected(const QString& serial, const QString& why) {
    if (dialog_ && dialog_->isVisible())
        return;
    if (why.isEmpty())
        Q_EMIT toast_requested(u"Disconnected %1"_s.arg(name_of(serial)), ACCENT);
    else
        Q_EMIT toast_requested(u"Could not disconnect %1: %2"_s.arg(name_of(serial), as_clause(why)), RED);
}

// The phone's address could not be read: the user types it (asked without a loop of its own).
void WifiFeedback::ask_address(const QString& serial) {
    auto* ask = new QInputDialog(window_);
    ask->setObjectName(u"wifiAddressQuestion"_s);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowTitle(u"Switch %1 to Wi-Fi"_s.arg(name_of(serial)));
    ask->setLabelText(u"The phone's Wi-Fi address could not be read. Type it (Settings \u203A About phone "
                      "\u203A Status \u203A IP address):"_s);
    connect(ask, &QInputDialog::textValueSelected, this, [this, serial](const QString& ip) {
        for (const DeviceRecord& device : controller_->ready_devices()) {
            if (device.serial() == serial)
                controller_->switch_to_wifi(device, ip);
        }
    });
    ask->open();
}

} // namespace lumivo
