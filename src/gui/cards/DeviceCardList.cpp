#include "gui/cards/DeviceCardList.h"

#include "core/controller/LumivoController.h"
#include "core/devices/SameDevices.h"
#include "gui/cards/DeviceCard.h"
#include "gui/cards/EmptyPanel.h"
#include "gui/theme/Palette.h"

#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lumivo {

DeviceCardList::DeviceCardList(LumivoController* controller, QWidget* parent)
    : QScrollArea(parent), controller_(controller) {
    setObjectName(QStringLiteral("scrollFrame"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The style sheet goes on the scroll bar alone: on the scroll area it would reach every widget of
    // every card, and Qt matches a sheet against each widget below it whenever one is polished.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 5px; min-height: 24px; }"
                       "QScrollBar::handle:vertical:hover { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(BG_CARD, BG_CARD_HOVER));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("listContent"));
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    content_layout->setSpacing(0);
    cards_box_ = new QWidget(content);
    cards_layout_ = new QVBoxLayout(cards_box_);
    // Each card has 8 px below it, the last one included.
    cards_layout_->setContentsMargins(0, 0, 0, 8);
    cards_layout_->setSpacing(8);
    content_layout->addWidget(cards_box_);
    empty_panel_ = new EmptyPanel(controller_, content);
    empty_panel_->hide();
    content_layout->addWidget(empty_panel_, 1);
    content_layout->addStretch(0);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    empty_panel_->update_content();

    connect(controller_, &LumivoController::devices_changed, this, &DeviceCardList::show_devices);
    connect(controller_, &LumivoController::mirror_state_changed, this, &DeviceCardList::on_mirror_state);
}

void DeviceCardList::show_devices(const DeviceList& devices) {
    Q_EMIT devices_shown(static_cast<int>(devices.size()));
    // The same devices, in whatever order: each card takes its device's newer record and keeps its
    // place, its hover or active colours and its focus; a card whose record is unchanged is left be.
    // (show_empty() destroys the cards but keeps the list: then they are built anew.)
    if (cards_.size() == shown_.size()) {
        if (std::optional<DeviceList> same = same_devices_in_shown_order(shown_, devices)) {
            shown_ = std::move(*same);
            for (qsizetype i = 0; i < cards_.size(); ++i)
                cards_[i]->set_record(shown_[i]);
            return;
        }
    }
    // Devices came or went.
    shown_ = devices;
    clear_cards();
    if (devices.isEmpty()) {
        show_empty();
        return;
    }
    empty_panel_->hide();
    build_cards(devices);
}

// A card built while its device mirrors starts in its normal colours: only a change of the mirror's
// state, or a click, turns it active.
void DeviceCardList::build_cards(const DeviceList& devices) {
    // Cards added to a hidden box are shown with it in one pass and laid out once; added to a
    // visible one, each would be shown, laid out and then laid out again on its own.
    cards_box_->hide();
    for (const DeviceRecord& device : devices) {
        auto* card = new DeviceCard(cards_box_, device);
        connect(card, &DeviceCard::mirror_requested, this,
                [this, card](const DeviceRecord& d) { on_click(card, d); });
        connect(card, &DeviceCard::install_requested, this, &DeviceCardList::install_requested);
        connect(card, &DeviceCard::install_dialog_requested, this, &DeviceCardList::install_dialog_requested);
        connect(card, &DeviceCard::wifi_switch_requested, this, &DeviceCardList::wifi_switch_requested);
        connect(card, &DeviceCard::wifi_disconnect_requested, this, &DeviceCardList::wifi_disconnect_requested);
        cards_layout_->addWidget(card);
        cards_.append(card);
        Q_EMIT card_built(card);
    }
    cards_box_->show();
}

void DeviceCardList::clear_cards() {
    qDeleteAll(std::exchange(cards_, {}));
}

void DeviceCardList::show_empty() {
    clear_cards();
    empty_panel_->update_content();
    cards_box_->hide();
    empty_panel_->show();
}

QList<DeviceCard*> DeviceCardList::cards_of(const QString& serial) const {
    QList<DeviceCard*> found;
    for (DeviceCard* card : cards_) {
        if (card->device().serial() == serial)
            found.append(card);
    }
    return found;
}

// The card is active from its click; a refusal turns it back at once. (The controller names the
// serial only, and another card of the same device may be the one whose mirror runs.)
void DeviceCardList::on_click(DeviceCard* card, const DeviceRecord& device) {
    QPointer<DeviceCard> clicked = card;
    if (!controller_->request_mirror(device) && clicked)
        clicked->reset_state();
}

void DeviceCardList::on_mirror_state(const QString& serial, MirrorState state) {
    switch (state) {
    case MirrorState::asking:
    case MirrorState::starting:
        for (DeviceCard* card : cards_of(serial))
            card->show_mirroring();
        break;
    case MirrorState::idle:
        for (DeviceCard* card : cards_of(serial))
            card->reset_state();
        break;
    case MirrorState::running:
    case MirrorState::ending:
        break;
    }
}

} // namespace lumivo
