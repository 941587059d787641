#include "gui/cards/DeviceCard.h"

#include "core/wifi/WifiParsers.h"

#include "gui/cards/DroppedFiles.h"
#include "gui/theme/EmojiLabel.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Shortcuts.h"
#include "gui/theme/Theme.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace lumivo {

namespace {

const QString PHONE = QStringLiteral("📱");
const QString BATTERY = QStringLiteral("🔋");

QFont tile_font() {
    return emoji_font(22);
}
QFont name_font() {
    return pixel_font(15, true, true);
}
QFont detail_font() {
    return pixel_font(12);
}
QFont battery_font() {
    return pixel_font(13, true);
}
QFont result_font() {
    return pixel_font(11, true);
}
QFont hint_font() {
    return pixel_font(11);
}
QFont warning_font() {
    return pixel_font(12, true);
}
QFont warning_hint_font() {
    return pixel_font(10);
}

// Title case for the first character (a surrogate pair counts as one), lower case for the rest.
QString capitalised(const QString& text) {
    if (text.isEmpty())
        return text;
    const bool pair = text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate();
    const char32_t first = pair ? QChar::surrogateToUcs4(text.at(0), text.at(1)) : text.at(0).unicode();
    const char32_t title = QChar::toTitleCase(first);
    return QString::fromUcs4(&title, 1) + text.sliced(pair ? 2 : 1).toLower();
}

// What the right-hand column holds for a record.
enum class ColumnKind { warning, battery_and_hint, hint };

ColumnKind column_kind(const DeviceRecord& record) {
    if (record.state() == DeviceRecord::State::unauthorized)
        return ColumnKind::warning;
    return record.battery() ? ColumnKind::battery_and_hint : ColumnKind::hint;
}

// "Nokia G42 5G" already names its maker "nokia": the whole word, whatever its case.
bool starts_with_word(const QString& text, const QString& word) {
    if (!text.startsWith(word, Qt::CaseInsensitive))
        return false;
    return text.size() == word.size() || text.at(word.size()).isSpace();
}

const QString UNAUTHORIZED_HELP = QStringLiteral(
    "This device has not allowed USB debugging from this computer, so Lumivo can neither read it nor "
    "mirror it, and a click does nothing. Unlock the phone and tap Allow in the \u201CAllow USB "
    "debugging?\u201D question. No question? Unplug the cable and plug it in again.");

bool is_activation_key(const QKeyEvent* event) {
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

QString battery_text(int level) {
    return QStringLiteral(" %1%").arg(level);
}

} // namespace

DeviceCard::DeviceCard(QWidget* parent, const DeviceRecord& device)
    : QAbstractButton(parent), device_(device) {
    // A button's texts take ButtonText, and the labels inside inherit the role: they are texts on a
    // surface, in the WindowText that each one sets.
    setForegroundRole(QPalette::WindowText);
    setBackgroundRole(QPalette::Window);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    set_colors(BG_CARD, BORDER);
    build_layout();
    update_tooltip();
    setAccessibleName(accessible_text());
    setAccessibleDescription(QStringLiteral(
        "Press to mirror the screen. The context menu installs an APK, sends files or saves a screenshot."));
    setAcceptDrops(true);
    build_file_actions();
    bind_recursive(this);
    // Every way of clicking a button (the pointer, the keys, an assistive tool's press) comes here.
    connect(this, &QAbstractButton::clicked, this, &DeviceCard::handle_click);
}

void DeviceCard::build_layout() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(1, 1);

    auto* tile = new EmojiLabel(PHONE, QString(), this);
    tile->setObjectName(QStringLiteral("iconTile"));
    tile->setFont(tile_font());
    tile->setAlignment(Qt::AlignCenter);
    tile->set_background(qcolor(ACCENT_DIM), 10);
    tile->setFixedWidth(48);
    tile->setMinimumHeight(48);
    tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* tile_cell = new QVBoxLayout;
    tile_cell->setContentsMargins(16, 16, 12, 16);
    tile_cell->addWidget(tile);
    grid->addLayout(tile_cell, 0, 0, 3, 1);

    // Long names end in "…" at the card's edge rather than widening the list: both labels are as wide
    // as the card leaves them, whatever their texts, and their texts are cut to fit (see fit_texts).
    name_label_ =
        make_label(this, QStringLiteral("nameLabel"), display_name(device_), name_font(), TEXT_PRIMARY);
    name_label_->setContentsMargins(0, 16, 16, 0);
    name_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_label_->installEventFilter(this);
    grid->addWidget(name_label_, 0, 1, Qt::AlignBottom);

    detail_label_ =
        make_label(this, QStringLiteral("detailLabel"), detail_text(device_), detail_font(), TEXT_SECONDARY);
    detail_label_->setContentsMargins(0, 2, 16, 16);
    detail_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detail_label_->installEventFilter(this);
    grid->addWidget(detail_label_, 1, 1, Qt::AlignTop);

    // Hidden, it takes no room: the card keeps its height until there is a result to show.
    result_label_ = make_label(this, QStringLiteral("resultLabel"), QString(), result_font(), RED);
    result_label_->setContentsMargins(0, 0, 16, 14);
    // As wide as the card leaves it, whatever its text: the text is cut to fit (see eventFilter).
    result_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    result_label_->installEventFilter(this);
    result_label_->hide();
    grid->addWidget(result_label_, 2, 1, Qt::AlignTop);

    column_ = new QVBoxLayout;
    column_->setContentsMargins(0, 16, 16, 16);
    column_->setSpacing(0);
    fill_column();
    grid->addLayout(column_, 0, 2, 3, 1, Qt::AlignRight | Qt::AlignVCenter);
}

void DeviceCard::fill_column() {
    auto add_to_column = [&](QLabel* label) {
        label->setAlignment(Qt::AlignRight);
        column_->addWidget(label, 0, Qt::AlignRight);
        column_labels_.append(label);
        return label;
    };
    if (device_.state() == DeviceRecord::State::unauthorized) {
        add_to_column(make_label(this, QStringLiteral("warningLabel"), QStringLiteral("⚠ Unauthorized"),
                                 warning_font(), YELLOW));
        add_to_column(make_label(this, QStringLiteral("warningHintLabel"),
                                 QStringLiteral("Allow USB debugging"), warning_hint_font(), TEXT_MUTED));
    } else {
        if (device_.battery()) {
            battery_label_ = new EmojiLabel(BATTERY, battery_text(*device_.battery()), this);
            add_to_column(style_label(battery_label_, QStringLiteral("batteryLabel"), battery_font(),
                                      battery_color(*device_.battery())));
        }
        add_to_column(make_label(this, QStringLiteral("hintLabel"), QStringLiteral("Click to mirror →"),
                                 hint_font(), TEXT_MUTED))
            ->setContentsMargins(0, 2, 0, 0);
    }
}

void DeviceCard::set_record(const DeviceRecord& record) {
    if (record == device_)
        return;
    const DeviceRecord before = std::exchange(device_, record);
    // A label given its own text again neither lays out nor repaints.
    fit_texts();
    update_column(before);
    setAccessibleName(accessible_text());
}

// A new battery level changes the one label's text and colour; anything else (the status, a level
// that appeared or went) builds the column's few labels again inside the card that stays.
void DeviceCard::update_column(const DeviceRecord& before) {
    if (column_kind(before) == column_kind(device_)) {
        if (battery_label_ && before.battery() != device_.battery()) {
            battery_label_->set_trailing_text(battery_text(*device_.battery()));
            set_text_color(battery_label_, battery_color(*device_.battery()));
        }
        return;
    }
    qDeleteAll(std::exchange(column_labels_, {}));
    battery_label_ = nullptr;
    fill_column();
    for (QLabel* label : std::as_const(column_labels_)) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Shown now rather than on the layout's queued show, so that no frame lacks them.
        if (isVisible())
            label->show();
    }
}

// Qt delivers presses, enter and leave to the innermost widget under the pointer. Making every
// widget inside the card transparent to the mouse leaves the card as the only target: one press is
// one click wherever it lands, the pointing hand shows everywhere, and moving between the card's
// parts is no leave at all, so the hover colours hold.
void DeviceCard::bind_recursive(QWidget* widget) {
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        bind_recursive(child);
    }
}

void DeviceCard::reset_state() {
    mirroring_ = false;
    set_colors(BG_CARD, BORDER);
}

void DeviceCard::show_mirroring() {
    mirroring_ = true;
    set_colors(BG_CARD_ACTIVE, ACCENT);
}

void DeviceCard::handle_click() {
    if (device_.state() == DeviceRecord::State::unauthorized || mirroring_)
        return;
    show_mirroring();
    Q_EMIT mirror_requested(device_);
}

void DeviceCard::on_enter() {
    if (!mirroring_)
        set_colors(BG_CARD_HOVER, ACCENT_DIM);
}

void DeviceCard::on_leave() {
    if (!mirroring_)
        set_colors(BG_CARD, BORDER);
}

void DeviceCard::set_colors(QStringView background, QStringView border) {
    background_ = qcolor(background);
    border_ = qcolor(border);
    update();
}

void DeviceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool ring = keyboard_focus_ && hasFocus();
    const qreal width = ring ? 2 : 1;
    painter.setPen(QPen(ring ? qcolor(ACCENT) : border_, width));
    painter.setBrush(background_);
    // The pen straddles the path: inset by half its width so that the outer edge is the widget's.
    const qreal inset = width / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12 - inset, 12 - inset);
    if (drop_target_) {
        // A drop would be taken: the accent ring, inside the border.
        painter.setPen(QPen(qcolor(ACCENT), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
    }
    // 3 px along the foot, inside the rounded corners, 2 px between one line and the next.
    painter.setPen(Qt::NoPen);
    for (qsizetype i = 0; i < progress_.size(); ++i) {
        const QRectF track(12, height() - 6 - 5 * i, QWidget::width() - 24, 3);
        painter.setBrush(qcolor(BORDER));
        painter.drawRoundedRect(track, 1.5, 1.5);
        painter.setBrush(qcolor(ACCENT));
        const int percent = std::clamp(progress_.at(i).percent, 0, 100);
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * percent / 100.0, 3)), 1.5, 1.5);
    }
}

void DeviceCard::show_progress(const QList<Progress>& work) {
    if (work == progress_)
        return;
    progress_ = work;
    update_tooltip();
    setAccessibleName(accessible_text());
    update();
}

QString DeviceCard::progress_text() const {
    QStringList phrases;
    for (const Progress& work : progress_)
        phrases.append(work.phrase);
    return phrases.join(QStringLiteral(" \u00B7 "));
}

void DeviceCard::set_result_line(const QString& line, QStringView color, const QString& details) {
    if (line == result_text_ && details == result_details_ && !result_label_->isHidden())
        return;
    result_text_ = line;
    result_label_->setText(
        result_label_->fontMetrics().elidedText(line, Qt::ElideRight, result_label_->contentsRect().width()));
    set_text_color(result_label_, color);
    if (result_label_->isHidden()) {
        detail_label_->setContentsMargins(0, 2, 16, 4);
        result_label_->show();
    }
    result_details_ = details;
    update_tooltip();
    setAccessibleName(accessible_text());
}

void DeviceCard::clear_result_line() {
    if (result_label_->isHidden())
        return;
    result_label_->hide();
    result_label_->clear();
    result_text_.clear();
    detail_label_->setContentsMargins(0, 2, 16, 16);
    result_details_.clear();
    update_tooltip();
    setAccessibleName(accessible_text());
}

bool DeviceCard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == result_label_)
            result_label_->setText(result_label_->fontMetrics().elidedText(
                result_text_, Qt::ElideRight, result_label_->contentsRect().width()));
        else if (watched == name_label_ || watched == detail_label_)
            fit_texts();
    }
    return QAbstractButton::eventFilter(watched, event);
}

void DeviceCard::fit_texts() {
    const QString name = display_name(device_);
    name_label_->setText(
        name_label_->fontMetrics().elidedText(name, Qt::ElideRight, name_label_->contentsRect().width()));
    detail_label_->setText(
        fitted_detail(device_, detail_label_->fontMetrics(), detail_label_->contentsRect().width()));
    update_tooltip();
}

// The serial is what tells two phones of one model apart, and an address cut in its middle is none: the
// screen size goes first, then the Android version, and the serial is cut (in its middle) only when it
// does not fit alone.
QString DeviceCard::fitted_detail(const DeviceRecord& device, const QFontMetrics& metrics, int width) {
    const DetailItems items = detail_items(device);
    const QStringList tries{
        join_detail({items.version, items.resolution, items.link, items.serial}),
        join_detail({items.version, items.link, items.serial}),
        join_detail({items.link, items.serial}),
        items.serial,
    };
    for (const QString& text : tries) {
        if (metrics.horizontalAdvance(text) <= width)
            return text;
    }
    return metrics.elidedText(items.serial, Qt::ElideMiddle, width);
}

// The whole of what the card shows cut short, why a click on an unauthorized device does nothing, and
// the reason of the last install, each once. Escaped, every text shows as written, wrapped.
void DeviceCard::update_tooltip() {
    QStringList paragraphs;
    const QString name = display_name(device_);
    const QString detail = detail_text(device_);
    if (name_label_->text() != name || detail_label_->text() != detail)
        paragraphs.append(detail.isEmpty()
                              ? name.toHtmlEscaped()
                              : name.toHtmlEscaped() + QStringLiteral("<br>") + detail.toHtmlEscaped());
    if (device_.state() == DeviceRecord::State::unauthorized)
        paragraphs.append(UNAUTHORIZED_HELP.toHtmlEscaped());
    if (!progress_.isEmpty())
        paragraphs.append(progress_text().toHtmlEscaped());
    if (!result_details_.isEmpty())
        paragraphs.append(result_details_.toHtmlEscaped());
    const QString tip = paragraphs.isEmpty()
                            ? QString()
                            : QStringLiteral("<p>%1</p>").arg(paragraphs.join(QStringLiteral("</p><p>")));
    if (tip != toolTip())
        setToolTip(tip);
}

void DeviceCard::build_file_actions() {
    send_action_ = new QAction(QStringLiteral("Send Files\u2026"), this);
    send_action_->setObjectName(QStringLiteral("sendFilesAction"));
    send_action_->setShortcut(SEND_FILES_KEY);
    send_action_->setToolTip(
        QStringLiteral("Send files to this device's Download folder (%1)").arg(keys_text({SEND_FILES_KEY})));
    connect(send_action_, &QAction::triggered, this, [this] { Q_EMIT send_dialog_requested(device_); });
    screenshot_action_ = new QAction(QStringLiteral("Save Screenshot"), this);
    screenshot_action_->setObjectName(QStringLiteral("saveScreenshotAction"));
    screenshot_action_->setShortcut(SAVE_SCREENSHOT_KEY);
    screenshot_action_->setToolTip(QStringLiteral("Save a picture of this device's screen to the computer (%1)")
                                       .arg(keys_text({SAVE_SCREENSHOT_KEY})));
    connect(screenshot_action_, &QAction::triggered, this, [this] { Q_EMIT screenshot_requested(device_); });
    // The keys belong to the card that has focus: with several cards, each means its own device.
    for (QAction* action : {send_action_, screenshot_action_}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        addAction(action);
    }
}

void DeviceCard::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // A system that also makes a menu event of the key press asks a second time.
    if (const QMenu* open = findChild<QMenu*>(QStringLiteral("cardMenu")); open && open->isVisible())
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* install = menu->addAction(QStringLiteral("Install APK\u2026"));
    install->setObjectName(QStringLiteral("installApkAction"));
    // Shown beside the item; the window's own action takes the key when no menu is open.
    install->setShortcut(INSTALL_APK_KEY);
    install->setShortcutContext(Qt::WidgetShortcut);
    install->setShortcutVisibleInContextMenu(true);
    install->setToolTip(
        QStringLiteral("Choose APK files to install on this device (%1)").arg(keys_text({INSTALL_APK_KEY})));
    menu->setToolTipsVisible(true);
    connect(install, &QAction::triggered, this, &DeviceCard::open_install_dialog);
    menu->addAction(send_action_);
    menu->addAction(screenshot_action_);
    if (is_wifi_serial(device_.serial())) {
        QAction* disconnect_action = menu->addAction(QStringLiteral("Disconnect"));
        disconnect_action->setObjectName(QStringLiteral("wifiDisconnectAction"));
        connect(disconnect_action, &QAction::triggered, this,
                [this] { Q_EMIT wifi_disconnect_requested(device_); });
    } else if (device_.state() == DeviceRecord::State::device) {
        QAction* wifi = menu->addAction(QStringLiteral("Switch to Wi-Fi"));
        wifi->setObjectName(QStringLiteral("wifiSwitchAction"));
        connect(wifi, &QAction::triggered, this, [this] { Q_EMIT wifi_switch_requested(device_); });
    }
    const bool from_keyboard = event->reason() != QContextMenuEvent::Mouse;
    // From the keyboard the menu opens at the card, not wherever the pointer happens to be.
    const QPoint at = from_keyboard ? mapToGlobal(QPoint(24, height() / 2)) : event->globalPos();
    menu->popup(at);
    // Opened from the keyboard, the first Return chooses: nothing is left for the user to select first.
    if (from_keyboard)
        menu->setActiveAction(install);
}

void DeviceCard::open_install_dialog() {
    Q_EMIT install_dialog_requested(device_);
}

void DeviceCard::take_focus(bool show_ring) {
    keyboard_focus_ = show_ring;
    setFocus(Qt::OtherFocusReason);
    update();
}

void DeviceCard::dragEnterEvent(QDragEnterEvent* event) {
    if (dropped_local_files(event->mimeData()).isEmpty())
        return;
    event->acceptProposedAction();
    drop_target_ = true;
    update();
}

void DeviceCard::dragLeaveEvent(QDragLeaveEvent*) {
    drop_target_ = false;
    update();
}

void DeviceCard::dropEvent(QDropEvent* event) {
    drop_target_ = false;
    update();
    const QStringList files = dropped_local_files(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    Q_EMIT files_dropped(device_, files);
}

void DeviceCard::enterEvent(QEnterEvent*) {
    on_enter();
}

void DeviceCard::leaveEvent(QEvent*) {
    on_leave();
}

// A card acts on the press, where QAbstractButton would wait for the release: click() at once, and the
// button is never held down, so the release that follows does nothing. Double clicks arrive here too
// (QWidget's default), so each press of one is a click, as it should.
void DeviceCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (keyboard_focus_) {
        keyboard_focus_ = false;
        update();
    }
    click();
}

void DeviceCard::keyPressEvent(QKeyEvent* event) {
    // The menu's keys, on every system: not all of them turn these into a context menu event.
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        keyboard_focus_ = true;
        const QPoint at(24, height() / 2);
        QContextMenuEvent menu_event(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
        contextMenuEvent(&menu_event);
        event->accept();
        return;
    }
    if (!is_activation_key(event)) {
        // Arrow keys go on to the list, which scrolls, as for any widget that is not a button group.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    keyboard_focus_ = true;
    update();
    if (!event->isAutoRepeat()) // holding the key down is one click
        click();
}

void DeviceCard::keyReleaseEvent(QKeyEvent* event) {
    if (!is_activation_key(event)) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
}

void DeviceCard::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        keyboard_focus_ = true;
    else if (reason == Qt::MouseFocusReason)
        keyboard_focus_ = false;
    update();
    QAbstractButton::focusInEvent(event);
}

void DeviceCard::focusOutEvent(QFocusEvent* event) {
    update();
    QAbstractButton::focusOutEvent(event);
}

std::vector<std::function<void()>> DeviceCard::warm_up_steps(qreal device_pixel_ratio) {
    std::vector<std::function<void()>> steps;
    // Loading a font at a size not used before asks the system's font matching (fontconfig on Linux)
    // and sets up a new engine: milliseconds each, which the first list of cards would otherwise pay
    // all at once. Shaping a sample readies the text layout for the font too.
    for (QFont (*font)() : {name_font, detail_font, battery_font, hint_font, warning_font, warning_hint_font})
        steps.push_back(
            [font] { QFontMetricsF(font()).horizontalAdvance(QStringLiteral("Android 14 · 85% →")); });
    steps.push_back([device_pixel_ratio] {
        EmojiLabel::prepare(PHONE, tile_font(), qcolor(TEXT_PRIMARY), device_pixel_ratio);
    });
    steps.push_back([device_pixel_ratio] {
        EmojiLabel::prepare(BATTERY, battery_font(), qcolor(ACCENT), device_pixel_ratio);
    });
    return steps;
}

QString DeviceCard::display_name(const DeviceRecord& device) {
    const QString maker = capitalised(device.maker());
    const QString model = device.display_model();
    if (maker.isEmpty() || starts_with_word(model, maker))
        return model;
    return (maker + QLatin1Char(' ') + model).trimmed();
}

DeviceCard::DetailItems DeviceCard::detail_items(const DeviceRecord& device) {
    DetailItems items;
    if (const QString version = device.android_version(); !version.isEmpty())
        items.version = QStringLiteral("Android ") + version;
    items.resolution = device.resolution();
    if (is_wifi_serial(device.serial()))
        items.link = QStringLiteral("Wi-Fi");
    // A device known by its serial alone (one that has not allowed USB debugging) has it as its name.
    if (const QString serial = device.display_serial(); serial != display_name(device))
        items.serial = serial;
    return items;
}

QString DeviceCard::detail_text(const DeviceRecord& device) {
    const DetailItems items = detail_items(device);
    return join_detail({items.version, items.resolution, items.link, items.serial});
}

QString DeviceCard::join_detail(const QStringList& items) {
    QStringList present;
    for (const QString& item : items) {
        if (!item.isEmpty())
            present.append(item);
    }
    return present.join(QStringLiteral("  ·  "));
}

QStringView DeviceCard::battery_color(int level) {
    if (level > 30)
        return ACCENT;
    if (level > 15)
        return YELLOW;
    return RED;
}

QString DeviceCard::accessible_text() const {
    QStringList parts{display_name(device_)};
    if (const QString detail = detail_text(device_); !detail.isEmpty())
        parts.append(detail);
    if (device_.state() == DeviceRecord::State::unauthorized)
        parts.append(QStringLiteral("Unauthorized, allow USB debugging"));
    else if (device_.battery())
        parts.append(QStringLiteral("battery %1%").arg(*device_.battery()));
    if (!progress_.isEmpty())
        parts.append(progress_text());
    if (!result_text_.isEmpty())
        parts.append(result_text_);
    return parts.join(QStringLiteral(", "));
}

} // namespace lumivo
