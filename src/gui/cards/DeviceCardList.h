#pragma once

#include "core/controller/DeviceActivity.h"
#include "core/devices/DeviceRecord.h"

#include <QList>
#include <QScrollArea>
#include <QStringList>

class QVBoxLayout;

namespace lumivo {

class DeviceCard;
class EmptyPanel;
class LumivoController;

// The list area ("scrollFrame"): a card per device the controller lists, or the empty panel. It
// follows the controller by itself: the list (rebuilding the cards only when devices came or went), each
// device's mirror state, and each device's activity, of which it is the cards' one writer (the work
// under way along a card's foot, the last result on its line). A card's click asks the controller for a
// mirror and puts its result away; its drop and its menu are handed on, since they may need a question
// or a dialog.
class DeviceCardList : public QScrollArea {
    Q_OBJECT
public:
    DeviceCardList(LumivoController* controller, QWidget* parent);

    // The reconciliation: the same devices, in whatever order, keep their cards, each showing its
    // device's newer record; otherwise the cards are built anew (or the panel shows, for none).
    void show_devices(const DeviceList& devices);
    // The panel in place of any cards; the list they showed is kept, so the next list builds anew.
    void show_empty();
    // The cards of a device, in list order (a listing may name a serial twice).
    QList<DeviceCard*> cards_of(const QString& serial) const;
    // Every card, in list order.
    const QList<DeviceCard*>& cards() const { return cards_; }
    // The card that has the window's keyboard focus, if one has.
    DeviceCard* focused_card() const;

Q_SIGNALS:
    // After each list: how many records it holds.
    void devices_shown(int count);
    // What the cards relay: files dropped on one, and its menu's entries.
    void files_dropped(const lumivo::DeviceRecord& device, const QStringList& files);
    void install_dialog_requested(const lumivo::DeviceRecord& device);
    void send_dialog_requested(const lumivo::DeviceRecord& device);
    void screenshot_requested(const lumivo::DeviceRecord& device);
    void wifi_switch_requested(const lumivo::DeviceRecord& device);
    void wifi_disconnect_requested(const lumivo::DeviceRecord& device);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Where the focus was before the cards were built anew.
    struct FocusedCard {
        QString serial;
        int index = -1;
        int same_before = 0; // cards of the same serial before it
        bool ring = false;
    };
    FocusedCard focused_card_place() const;
    void restore_focus(const FocusedCard& focused);
    void build_cards(const DeviceList& devices);
    void clear_cards();
    void on_click(DeviceCard* card, const DeviceRecord& device);
    void on_mirror_state(const QString& serial, MirrorState state);
    void show_activity(const QString& serial);
    void show_activity_on(DeviceCard* card, const DeviceActivity& activity);

    LumivoController* controller_;
    DeviceList shown_;
    QList<DeviceCard*> cards_;
    QWidget* cards_box_ = nullptr;
    QVBoxLayout* cards_layout_ = nullptr;
    EmptyPanel* empty_panel_ = nullptr;
};

} // namespace lumivo
