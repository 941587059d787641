#include "gui/wifi/WifiDialog.h"

#include "core/controller/LumivoController.h"
#include "core/devices/DisplayText.h"
#include "gui/theme/Buttons.h"
#include "gui/theme/DialogPlacement.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"
#include "gui/wifi/QrCodeView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumivo {

namespace {

// What Enter on a nearby row does, and with what.
enum NearbyRole { action_role = Qt::UserRole, target_role };
enum class NearbyAction { connect, pair, disconnect };

const QString WIRELESS_DEBUGGING = QStringLiteral("Developer options \u203A Wireless debugging");

QLineEdit* make_field(QWidget* parent, const QString& object_name, const QString& placeholder,
                      const QString& accessible_name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(object_name);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessible_name);
    field->setFont(pixel_font(12));
    // An empty field shows only its placeholder: readable while it can be used, and plainly faded
    // (the disabled palette's) when it cannot.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Active, QPalette::PlaceholderText, qcolor(TEXT_SECONDARY));
    palette.setColor(QPalette::Inactive, QPalette::PlaceholderText, qcolor(TEXT_SECONDARY));
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, qcolor(BORDER));
    palette.setColor(QPalette::Disabled, QPalette::Base, qcolor(BG_DARK));
    field->setPalette(palette);
    return field;
}

QPushButton* make_way_button(QWidget* parent, const QString& object_name, const QString& text) {
    QPushButton* button = make_outlined_button(parent, object_name, text, QSize(110, 30), pixel_font(12));
    // The outline's text is the fields' own; a way the server cannot take shows the disabled palette's.
    button->setStyleSheet(button->styleSheet() +
                          QStringLiteral("#%1 { color: %2; } #%1:disabled { color: %3; border-color: %4; }")
                              .arg(object_name, TEXT_PRIMARY, TEXT_MUTED, BORDER));
    button->setAutoDefault(true); // Enter presses the button that has the focus
    return button;
}

// A label's colour set for every state: a label of a disabled way fades as its fields do.
void fade_when_disabled(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Disabled, QPalette::WindowText, qcolor(TEXT_MUTED));
    label->setPalette(palette);
}

QWidget* make_way(QWidget* parent, const QString& title, const QString& help) {
    auto* way = new QWidget(parent);
    auto* column = new QVBoxLayout(way);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    QLabel* title_label = make_label(way, {}, title, pixel_font(14, true), TEXT_PRIMARY);
    fade_when_disabled(title_label);
    column->addWidget(title_label);
    QLabel* help_label = make_label(way, {}, help, pixel_font(11), TEXT_SECONDARY);
    help_label->setWordWrap(true);
    fade_when_disabled(help_label);
    column->addWidget(help_label);
    return way;
}

} // namespace

WifiDialog::WifiDialog(LumivoController* controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
    setObjectName(QStringLiteral("wifiDialog"));
    setWindowTitle(QStringLiteral("Add Wi-Fi Device"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    // Tight enough that the whole dialog, its QR code shown, fits a screen 768 px high.
    column->setSpacing(8);
    support_label_ = make_label(this, QStringLiteral("wifiSupportLabel"), {}, pixel_font(12), YELLOW);
    support_label_->setWordWrap(true);
    support_label_->hide();
    column->addWidget(support_label_);
    column->addWidget(build_qr_way());
    column->addWidget(build_code_way());
    column->addWidget(build_address_way());
    progress_label_ = make_label(this, QStringLiteral("wifiProgressLabel"), {}, pixel_font(12, true), ACCENT);
    // Room for two lines from the start: a reason that wraps, or a button beside it, moves nothing.
    progress_label_->setWordWrap(true);
    progress_label_->setMinimumHeight(2 * progress_label_->fontMetrics().lineSpacing());
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(progress_label_, 1);
    cancel_button_ = make_way_button(this, QStringLiteral("wifiCancelButton"), QStringLiteral("Cancel"));
    cancel_button_->hide();
    connect(cancel_button_, &QPushButton::clicked, this, [this] {
        controller_->cancel_wifi();
        address_->setFocus();
    });
    progress_row->addWidget(cancel_button_, 0, Qt::AlignTop);
    disconnect_button_ =
        make_way_button(this, QStringLiteral("wifiOfflineDisconnectButton"), QStringLiteral("Disconnect"));
    disconnect_button_->hide();
    connect(disconnect_button_, &QPushButton::clicked, this, [this] {
        controller_->disconnect_wifi(failed_address_);
        failed_address_.clear();
        update_offline_offer();
        address_->setFocus();
    });
    progress_row->addWidget(disconnect_button_, 0, Qt::AlignTop);
    column->addLayout(progress_row);
    build_nearby();
    auto* close = make_way_button(this, QStringLiteral("wifiCloseButton"), QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignRight);
    setFixedWidth(440);

    connect(controller_, &LumivoController::wifi_support_changed, this, &WifiDialog::show_support);
    connect(controller_, &LumivoController::wifi_progress_changed, this, &WifiDialog::show_progress);
    connect(controller_, &LumivoController::wifi_nearby_changed, this, &WifiDialog::show_nearby);
    connect(controller_, &LumivoController::wifi_disconnected, this,
            [this](const QString& serial, const QString& why) {
                if (!isVisible())
                    return;
                if (why.isEmpty())
                    say(QStringLiteral("Disconnected %1").arg(one_line_for_display(serial)), false);
                else
                    say(QStringLiteral("Could not disconnect %1: %2").arg(one_line_for_display(serial), why),
                        true);
            });
    show_support(controller_->wifi_support());
}

QWidget* WifiDialog::build_qr_way() {
    QWidget* way = make_way(this, QStringLiteral("Pair with QR code (Android 11+)"),
                            QStringLiteral("On the phone: ") + WIRELESS_DEBUGGING +
                                QStringLiteral(" \u203A Pair device with QR code, then scan this code."));
    way->setObjectName(QStringLiteral("wifiQrWay"));
    auto* row = new QHBoxLayout;
    qr_ = new QrCodeView(way);
    qr_->setObjectName(QStringLiteral("wifiQrCode"));
    // A phone's camera needs the code a few centimetres wide: its place is kept from the start (empty
    // until a code is asked for), so the dialog never has to grow, nor squeeze the code, when it comes.
    qr_->setFixedSize(168, 168);
    row->addWidget(qr_);
    qr_button_ = make_way_button(way, QStringLiteral("wifiQrButton"), QStringLiteral("Show QR code"));
    connect(qr_button_, &QPushButton::clicked, this, &WifiDialog::show_qr);
    row->addWidget(qr_button_, 0, Qt::AlignTop);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(way->layout())->addLayout(row);
    return way;
}

QWidget* WifiDialog::build_code_way() {
    QWidget* way = make_way(this, QStringLiteral("Pair with code (Android 11+)"),
                            QStringLiteral("On the phone: ") + WIRELESS_DEBUGGING +
                                QStringLiteral(" \u203A Pair device with pairing code; type what it shows."));
    way->setObjectName(QStringLiteral("wifiCodeWay"));
    auto* row = new QHBoxLayout;
    pair_address_ = make_field(way, QStringLiteral("wifiPairAddress"), QStringLiteral("IP address:port"),
                               QStringLiteral("Pairing address and port"));
    pair_code_ = make_field(way, QStringLiteral("wifiPairCode"), QStringLiteral("Code"),
                            QStringLiteral("Pairing code"));
    pair_code_->setMaxLength(16);
    pair_code_->setFixedWidth(90);
    pair_button_ = make_way_button(way, QStringLiteral("wifiPairButton"), QStringLiteral("Pair"));
    connect(pair_button_, &QPushButton::clicked, this, &WifiDialog::pair_with_code);
    connect(pair_address_, &QLineEdit::returnPressed, this, &WifiDialog::pair_with_code);
    connect(pair_code_, &QLineEdit::returnPressed, this, &WifiDialog::pair_with_code);
    row->addWidget(pair_address_, 1);
    row->addWidget(pair_code_);
    row->addWidget(pair_button_);
    static_cast<QVBoxLayout*>(way->layout())->addLayout(row);
    return way;
}

QWidget* WifiDialog::build_address_way() {
    QWidget* way =
        make_way(this, QStringLiteral("Connect by address"),
                 QStringLiteral("A phone already paired (its address is under ") + WIRELESS_DEBUGGING +
                     QStringLiteral(") or switched to TCP: IP[:port], 5555 when none."));
    way->setObjectName(QStringLiteral("wifiAddressWay"));
    auto* row = new QHBoxLayout;
    address_ = make_field(way, QStringLiteral("wifiAddress"), QStringLiteral("IP address[:port]"),
                          QStringLiteral("Phone address"));
    connect_button_ = make_way_button(way, QStringLiteral("wifiConnectButton"), QStringLiteral("Connect"));
    connect(connect_button_, &QPushButton::clicked, this, &WifiDialog::connect_by_address);
    connect(address_, &QLineEdit::returnPressed, this, &WifiDialog::connect_by_address);
    row->addWidget(address_, 1);
    row->addWidget(connect_button_);
    static_cast<QVBoxLayout*>(way->layout())->addLayout(row);
    return way;
}

void WifiDialog::build_nearby() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(
        make_label(this, {}, QStringLiteral("Nearby phones"), pixel_font(14, true), TEXT_PRIMARY));
    nearby_ = new QListWidget(this);
    nearby_->setObjectName(QStringLiteral("wifiNearbyList"));
    nearby_->setAccessibleName(QStringLiteral("Nearby phones"));
    nearby_->setFont(pixel_font(12));
    nearby_->setFixedHeight(100);
    nearby_->setWordWrap(false);
    nearby_->setTextElideMode(Qt::ElideMiddle);
    connect(nearby_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { on_nearby_activated(nearby_->row(item)); });
    column->addWidget(nearby_);
}

void WifiDialog::showEvent(QShowEvent* event) {
    // What was said while it was open last time is over.
    progress_label_->clear();
    failed_address_.clear();
    update_offline_offer();
    QDialog::showEvent(event);
    fit_height();
    controller_->watch_nearby(true);
    keep_focus();
}

void WifiDialog::keep_focus() {
    if (!isVisible())
        return;
    const QWidget* focus = focusWidget();
    if (!focus || !focus->isEnabled() || !focus->isVisible())
        address_->setFocus();
}

// The help lines wrap, so the height the content needs depends on the width, which a window's layout
// does not follow by itself: without this the dialog is sized for lines as wide as its widest content
// and the QR code is covered by the way below it.
void WifiDialog::fit_height() {
    layout()->activate();
    setFixedHeight(layout()->totalHeightForWidth(width()));
}

void WifiDialog::hideEvent(QHideEvent* event) {
    // Nothing is asked once it is closed, and its secrets go with it.
    controller_->watch_nearby(false);
    controller_->cancel_wifi();
    qr_->set_text({});
    pair_code_->clear();
    progress_label_->clear();
    cancel_button_->hide();
    QDialog::hideEvent(event);
}

void WifiDialog::keyPressEvent(QKeyEvent* event) {
    // A field's Enter is its own way's (returnPressed): it does not press the dialog's default button too.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && qobject_cast<QLineEdit*>(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WifiDialog::show_qr() {
    const QString text = controller_->pair_wifi_by_qr();
    if (text.isEmpty())
        return;
    qr_->set_text(text);
    qr_button_->setText(QStringLiteral("New QR code"));
}

void WifiDialog::pair_with_code() {
    QString why;
    if (!controller_->pair_wifi(pair_address_->text(), pair_code_->text(), &why))
        say(why, true);
}

void WifiDialog::connect_by_address() {
    QString why;
    if (!controller_->connect_wifi(address_->text(), &why))
        say(why, true);
}

void WifiDialog::show_support(WifiLink::Support support) {
    const bool pairing = support != WifiLink::Support::old_server;
    const bool browsing = support == WifiLink::Support::full || support == WifiLink::Support::unknown;
    findChild<QWidget*>(QStringLiteral("wifiQrWay"))->setEnabled(pairing && browsing);
    findChild<QWidget*>(QStringLiteral("wifiCodeWay"))->setEnabled(pairing);
    // A code that cannot be scanned keeps no place; the offline addresses show on every server.
    qr_->setVisible(pairing && browsing);
    QString reason;
    if (!pairing)
        reason = WifiLink::old_server_reason() + QStringLiteral(". Connect by address still works.");
    else if (!browsing)
        reason = QStringLiteral("This adb server does not look for phones (its mDNS browsing is off): pair "
                                "with a code, or connect by address.");
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    set_plain_text(support_label_, reason);
    support_label_->setVisible(!reason.isEmpty());
    if (isVisible())
        fit_height();
    keep_focus();
}

void WifiDialog::show_progress(const WifiProgress& progress) {
    using Stage = WifiProgress::Stage;
    const bool under_way = progress.stage == Stage::waiting_for_phone || progress.stage == Stage::pairing ||
                           progress.stage == Stage::connecting;
    const bool had_focus = cancel_button_->hasFocus();
    cancel_button_->setVisible(under_way);
    if (had_focus && !under_way)
        address_->setFocus();
    failed_address_ = progress.stage == Stage::failed ? progress.address : QString();
    update_offline_offer();
    if (progress.stage == Stage::idle) {
        progress_label_->clear();
        return;
    }
    say(progress.text, progress.stage == Stage::failed);
    if (progress.stage == WifiProgress::Stage::connected || progress.stage == WifiProgress::Stage::failed) {
        // A QR code serves one pairing.
        qr_->set_text({});
        qr_button_->setText(QStringLiteral("Show QR code"));
    }
}

void WifiDialog::update_offline_offer() {
    // A connect that nobody answered may leave its address with the server, offline: it can go here.
    disconnect_button_->setVisible(!failed_address_.isEmpty() && offline_.contains(failed_address_));
}

void WifiDialog::say(const QString& text, bool failure) {
    set_plain_text(progress_label_, one_line_for_display(text));
    set_text_color(progress_label_, failure ? RED : ACCENT);
    // A reason longer than two lines: the dialog grows rather than cut it.
    if (isVisible() && progress_label_->heightForWidth(progress_label_->width()) > progress_label_->height())
        fit_height();
}

void WifiDialog::show_nearby(const QList<NearbyService>& services, const QStringList& offline) {
    offline_ = offline;
    update_offline_offer();
    struct Row {
        QString text;
        NearbyAction action;
        QString target;
    };
    QList<Row> rows;
    for (const NearbyService& service : services) {
        const QString name = one_line_for_display(service.instance, 60);
        const QString address = one_line_for_display(service.address.text());
        if (service.kind == NearbyService::Kind::pairing)
            rows.append({name + QStringLiteral("  ·  ") + address +
                             QStringLiteral("  ·  offers pairing: Enter, then its code"),
                         NearbyAction::pair, service.address.text()});
        else
            rows.append({name + QStringLiteral("  ·  ") + address + QStringLiteral("  ·  Connect"),
                         NearbyAction::connect, service.address.text()});
    }
    for (const QString& serial : offline)
        rows.append({one_line_for_display(serial) + QStringLiteral("  ·  offline  ·  Disconnect"),
                     NearbyAction::disconnect, serial});
    bool same = rows.size() == nearby_->count();
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = nearby_->item(static_cast<int>(i))->text() == rows.at(i).text;
    if (same)
        return; // twice a second: the row under the keyboard stays where it is
    const int current = nearby_->currentRow();
    nearby_->clear();
    for (const Row& row : rows) {
        auto* item = new QListWidgetItem(row.text, nearby_);
        item->setData(action_role, static_cast<int>(row.action));
        item->setData(target_role, row.target);
    }
    if (current >= 0 && nearby_->count() > 0)
        nearby_->setCurrentRow(std::min(current, nearby_->count() - 1));
}

void WifiDialog::on_nearby_activated(int row) {
    const QListWidgetItem* item = nearby_->item(row);
    if (!item)
        return;
    const QString target = item->data(target_role).toString();
    switch (static_cast<NearbyAction>(item->data(action_role).toInt())) {
    case NearbyAction::connect:
        address_->setText(target);
        connect_by_address();
        break;
    case NearbyAction::pair:
        pair_address_->setText(target);
        pair_code_->setFocus();
        break;
    case NearbyAction::disconnect:
        controller_->disconnect_wifi(target);
        break;
    }
}

} // namespace lumivo
