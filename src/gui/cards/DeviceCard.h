#pragma once

#include "core/devices/DeviceRecord.h"

#include <QAbstractButton>
#include <QColor>
#include <QStringView>

#include <functional>
#include <vector>

class QFontMetrics;
class QAction;
class QLabel;
class QVBoxLayout;

namespace lumivo {

class EmojiLabel;

// One attached device in the device list: who it is, what it is, and its battery level or a warning
// that it has not yet allowed USB debugging. Files dropped on it, or chosen through its menu, are for
// its device; what becomes of them is the controller's to decide. The whole card is one button: a left press anywhere on
// it (or Enter, Return or Space while it has keyboard focus) is one click, at once rather than on the
// release; the pointer anywhere over it shows the hover colours. An accepted click turns the card
// active (its mirror is starting or running) until reset_state().
//
// When a device's values change (its battery level, or its status once USB debugging is allowed), the
// list hands the card the newer record (set_record) and the card keeps its state. When devices come or
// go, the list destroys its cards, in any state, also while a mirror runs. So nothing keeps a card to
// reset it later: at the end of a mirror DeviceCardList looks up the card of that serial, if there is
// one. The same list is the one writer of what the card shows of its device's work (progress, result).
class DeviceCard : public QAbstractButton {
    Q_OBJECT

public:
    DeviceCard(QWidget* parent, const DeviceRecord& device);

    // Not mirroring, normal colours, whatever the state and wherever the pointer is.
    void reset_state();
    // Active, as after an accepted click: its device's mirror is starting or waits for an answer,
    // whoever asked for it.
    void show_mirroring();

    // Shows a newer record of the same device. Only the texts that differ change: the card keeps its
    // hover or active colours, its keyboard focus and its place; an equal record changes nothing.
    void set_record(const DeviceRecord& record);
    // The record shown; mirror_requested carries it.
    const DeviceRecord& device() const { return device_; }

    // Active: a click was accepted and reset_state() has not come since.
    bool is_mirroring() const { return mirroring_; }

    // Work under way on the device (an install, a send), each a thin line along the card's foot, the
    // oldest lowest, and all of them named in the card's tooltip and accessible name.
    struct Progress {
        QString phrase; // "Installing app.apk 40%"
        int percent = 0;
        bool operator==(const Progress&) const = default;
    };
    void show_progress(const QList<Progress>& work);
    // The oldest work's share, 0 to 100, or -1 for none.
    int progress() const { return progress_.isEmpty() ? -1 : progress_.first().percent; }
    // "Installing app.apk 40% · Sending report.pdf 10%", or empty.
    QString progress_text() const;
    int progress_lines() const { return static_cast<int>(progress_.size()); }
    // The device's last result, on a line under the name: `line` in `color`, plain text, cut with "…"
    // where the card ends, with `details` (the whole reason) as the card's tooltip. It stays until cleared.
    void set_result_line(const QString& line, QStringView color, const QString& details);
    void clear_result_line();
    // The line shown (whole), or empty.
    QString result_line() const { return result_text_; }
    // Files are being dragged over the card and a drop would be taken.
    bool is_drop_target() const { return drop_target_; }

    // Takes the keyboard focus, as when it stays with its device's card across a new list, or moves
    // from card to card with the arrow keys; `show_ring`: the focus ring shows (the keyboard is in use).
    void take_focus(bool show_ring);
    // The focus ring shows while it has the focus: the keyboard, not the mouse, brought it there.
    bool shows_focus_ring() const { return keyboard_focus_; }
    // "Install APK…", as from its menu.
    void open_install_dialog();

    // Small pieces of work that make the first card quicker to build (fonts, emoji pictures), for the
    // window to run one at a time while it is idle.
    static std::vector<std::function<void()>> warm_up_steps(qreal device_pixel_ratio);
    // "Maker Model" with the maker's first letter title-cased and the rest lower-cased; the model
    // (or the serial) alone when the maker is empty or the model's first word is the maker's name:
    // how the card, and every text of the program's own about the phone, names it.
    static QString display_name(const DeviceRecord& device);

Q_SIGNALS:
    // Once per accepted click (not for an unauthorised device, not while active), after the card has
    // turned active. A receiver may call reset_state() before it returns (a refused click); it must
    // not delete the card synchronously.
    void mirror_requested(const lumivo::DeviceRecord& device);
    // Files were dropped on the card, for its device.
    void files_dropped(const lumivo::DeviceRecord& device, const QStringList& files);
    // "Install APK…" from the card's menu (right click, the Menu key or Shift+F10): files to choose.
    void install_dialog_requested(const lumivo::DeviceRecord& device);
    // "Send Files…" (Ctrl+Shift+O on the focused card): files to choose for the device's Download folder.
    void send_dialog_requested(const lumivo::DeviceRecord& device);
    // "Save Screenshot" (Ctrl+S on the focused card).
    void screenshot_requested(const lumivo::DeviceRecord& device);
    // "Switch to Wi-Fi" from the menu of a ready phone on USB; "Disconnect" from that of a phone on Wi-Fi.
    void wifi_switch_requested(const lumivo::DeviceRecord& device);
    void wifi_disconnect_requested(const lumivo::DeviceRecord& device);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // "Android {version}  ·  {resolution}  ·  Wi-Fi  ·  {serial}", leaving out what is absent or empty,
    // the serial when it is the name already, and "Wi-Fi" for a phone on USB.
    struct DetailItems {
        QString version;
        QString resolution;
        QString link;
        QString serial;
    };
    static DetailItems detail_items(const DeviceRecord& device);
    static QString detail_text(const DeviceRecord& device);
    static QString join_detail(const QStringList& items);
    // The detail line as it fits `width`.
    static QString fitted_detail(const DeviceRecord& device, const QFontMetrics& metrics, int width);
    static QStringView battery_color(int level);

    void build_layout();
    void fit_texts();
    void update_tooltip();
    // The menu's actions that also answer their keys while the card has focus.
    void build_file_actions();
    void fill_column();
    void update_column(const DeviceRecord& before);
    void handle_click();
    void on_enter();
    void on_leave();
    void bind_recursive(QWidget* widget);
    void set_colors(QStringView background, QStringView border);
    QString accessible_text() const;

    DeviceRecord device_;
    QLabel* name_label_ = nullptr;
    QLabel* detail_label_ = nullptr;
    QLabel* result_label_ = nullptr;
    QString result_text_;
    QString result_details_;
    // The right-hand column: the battery level and the hint, or the warning and its hint.
    QVBoxLayout* column_ = nullptr;
    QList<QLabel*> column_labels_;
    EmojiLabel* battery_label_ = nullptr;
    bool mirroring_ = false;
    QColor background_;
    QColor border_;
    // The focus ring shows only once the keyboard is in use, so that a mouse click (which also
    // focuses the card) leaves the card's colours exactly as the click made them.
    bool keyboard_focus_ = false;
    bool drop_target_ = false;
    QList<Progress> progress_;
    QAction* send_action_ = nullptr;
    QAction* screenshot_action_ = nullptr;
};

} // namespace lumivo
