#include "gui/cards/DeviceCardList.h"

#include "core/controller/LumivoController.h"
#include "core/devices/SameDevices.h"
#include "gui/cards/ActivityTexts.h"
#include "gui/cards/DeviceCard.h"
#include "gui/cards/EmptyPanel.h"
#include "gui/theme/Palette.h"

#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace lumivo {

namespace {

// The handle keeps the cards' colours, but BG_CARD stands at 1.1:1 against the track (the window's
// BG_DARK behind it), a handle that many cannot tell from its ground: its outline stands at 3:1 or more.
constexpr QStringView SCROLL_HANDLE_OUTLINE = TEXT_SECONDARY;
constexpr QStringView SCROLL_HANDLE_OUTLINE_HOVER = ACCENT_DIM;

} // namespace

DeviceCardList::DeviceCardList(LumivoController* controller, QWidget* parent)
    : QScrollArea(parent), controller_(controller) {
    setObjectName(QStringLiteral("scrollFrame"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list itself is no Tab stop: it would take the focus without showing it. The cards (and the
    // panel's button) are the stops, and the list scrolls to whichever has the focus.
    setFocusPolicy(Qt::NoFocus);
    // The style sheet goes on the scroll bar alone: on the scroll area it would reach every widget of
    // every card, and Qt matches a sheet against each widget below it whenever one is polished.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border: 2px solid %2; border-radius: 5px;"
                       " min-height: 24px; }"
                       "QScrollBar::handle:vertical:hover { background: %3; border-color: %4; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(BG_CARD, SCROLL_HANDLE_OUTLINE, BG_CARD_HOVER, SCROLL_HANDLE_OUTLINE_HOVER));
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
    connect(controller_, &LumivoController::activity_changed, this, &DeviceCardList::show_activity);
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
    // Devices came or went. The keyboard focus stays with its device, or goes to the card nearest to
    // where it was: it must not fall out of the list (to the Refresh button's Tab stop) because a
    // phone elsewhere in it was unplugged.
    const FocusedCard focused = focused_card_place();
    shown_ = devices;
    clear_cards();
    if (devices.isEmpty()) {
        show_empty();
        return;
    }
    empty_panel_->hide();
    build_cards(devices);
    if (focused.index >= 0)
        restore_focus(focused);
}

DeviceCardList::FocusedCard DeviceCardList::focused_card_place() const {
    DeviceCard* card = focused_card();
    if (!card)
        return {};
    const auto index = cards_.indexOf(card);
    // The how-manyth card of its serial it is: a listing may name a serial twice.
    const auto same_before =
        std::count_if(cards_.cbegin(), cards_.cbegin() + index, [card](const DeviceCard* c) {
            return c->device().serial() == card->device().serial();
        });
    return {card->device().serial(), static_cast<int>(index), static_cast<int>(same_before),
            card->shows_focus_ring()};
}

void DeviceCardList::restore_focus(const FocusedCard& focused) {
    QList<DeviceCard*> same = cards_of(focused.serial);
    DeviceCard* target = nullptr;
    if (!same.isEmpty())
        target = same.at(std::min<qsizetype>(focused.same_before, same.size() - 1));
    else
        target = cards_.at(std::min<qsizetype>(focused.index, cards_.size() - 1));
    target->take_focus(focused.ring);
    ensureWidgetVisible(target, 0, 0);
}

DeviceCard* DeviceCardList::focused_card() const {
    // The window's focus, whether or not the window is active: a list can change while another
    // program is in front, and the focus is where the user comes back to.
    const QWidget* focus = window()->focusWidget();
    for (DeviceCard* card : cards_) {
        if (card == focus)
            return card;
    }
    return nullptr;
}

void DeviceCardList::keyPressEvent(QKeyEvent* event) {
    // Up and Down step from card to card, Home and End go to the first and the last; the list scrolls
    // along. Other keys (Page Up, Page Down) scroll as in any list.
    DeviceCard* from = focused_card();
    const int key = event->key();
    const bool step = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End;
    if (!from || !step || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    const qsizetype at = cards_.indexOf(from);
    qsizetype to = at;
    if (key == Qt::Key_Up)
        to = std::max<qsizetype>(at - 1, 0);
    else if (key == Qt::Key_Down)
        to = std::min<qsizetype>(at + 1, cards_.size() - 1);
    else if (key == Qt::Key_Home)
        to = 0;
    else
        to = cards_.size() - 1;
    cards_.at(to)->take_focus(true);
    ensureWidgetVisible(cards_.at(to), 0, 0);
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
        // A click, a drop or "Install APK…" puts the card's last result away: the user has seen it.
        const QString serial = device.serial();
        const auto put_away = [this, serial] { controller_->put_away_result(serial); };
        connect(card, &DeviceCard::clicked, this, put_away);
        connect(card, &DeviceCard::files_dropped, this, put_away);
        connect(card, &DeviceCard::install_dialog_requested, this, put_away);
        connect(card, &DeviceCard::files_dropped, this, &DeviceCardList::files_dropped);
        connect(card, &DeviceCard::install_dialog_requested, this, &DeviceCardList::install_dialog_requested);
        connect(card, &DeviceCard::send_dialog_requested, this, &DeviceCardList::send_dialog_requested);
        connect(card, &DeviceCard::screenshot_requested, this, &DeviceCardList::screenshot_requested);
        connect(card, &DeviceCard::wifi_switch_requested, this, &DeviceCardList::wifi_switch_requested);
        connect(card, &DeviceCard::wifi_disconnect_requested, this, &DeviceCardList::wifi_disconnect_requested);
        cards_layout_->addWidget(card);
        cards_.append(card);
        // A card built anew while its device works shows where the work is, and what the last one did.
        show_activity_on(card, controller_->activity(serial));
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

void DeviceCardList::show_activity(const QString& serial) {
    const DeviceActivity activity = controller_->activity(serial);
    for (DeviceCard* card : cards_of(serial))
        show_activity_on(card, activity);
}

// Installs and sends show along the foot; a screenshot is too quick for a line, and tells its result in
// a toast, leaving the line of the last install or send as it was.
void DeviceCardList::show_activity_on(DeviceCard* card, const DeviceActivity& activity) {
    QList<DeviceCard::Progress> work;
    for (const ActivityProgress& progress : activity.under_way) {
        if (progress.kind == ActivityKind::install || progress.kind == ActivityKind::send)
            work.append({progress_phrase(progress), progress.percent});
    }
    card->show_progress(work);
    if (!activity.last_result) {
        card->clear_result_line();
    } else if (has_result_line(activity.last_result->kind)) {
        const ResultLine shown = result_line(*activity.last_result, card->device().display_model());
        card->set_result_line(shown.line, shown.color, shown.details);
    }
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
