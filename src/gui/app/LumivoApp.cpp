/*
 * Drives the main window: it lays out the widgets, polls the controller on a timer and turns the
 * controller's signals into cards, badges, toasts and the text of the bottom bar. Commands travel
 * the other way: a click, a drop or a chosen file becomes a call on the controller, and its answer
 * or a later signal decides what the card shows. The list area shows either the cards or the panel
 * for an empty list, and both device_cards and current_devices must be kept in step with that.
 * Polling and the update check begin after the first frame, or without one if none comes. Dialogs
 * open without blocking, so their handlers run later and work from copies of the serial, device or
 * files. Closing or destroying the window runs shut_down() once.
 */
#include "gui/app/LumivoApp.h"

#include "core/adb/AdbVersion.h"
#include "core/concurrency/IdleSteps.h"
#include "core/devices/DisplayText.h"
#include "core/devices/SameDevices.h"
#include "core/install/ApkFiles.h"
#include "core/tools/Host.h"
#include "core/tools/ToolLayout.h"
#include "core/update/UpdateCheck.h"
#include "core/update/Version.h"
#include "gui/app/StatusBadge.h"
#include "gui/app/Toast.h"
#include "gui/cards/DeviceCard.h"
#include "gui/cards/DroppedFiles.h"
#include "gui/mirror/InstallPopup.h"
#include "gui/mirror/MirrorFeedback.h"
#include "gui/theme/Buttons.h"
#include "gui/theme/EmojiLabel.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"
#include "gui/update/UpdateDialog.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace lumivo {

// A controller made here is a child of the window, so it is destroyed by the QObject base after
// the destructor's body has run and shut_down() can still use it. One handed in gets no new parent
// here.
LumivoApp::LumivoApp(UpdateCheck check_for_update, LumivoController* controller)
    : QWidget(nullptr), controller_(controller ? controller : new LumivoController(this)),
      check_for_update_(std::move(check_for_update)) {
    setWindowTitle(WINDOW_TITLE);
    resize(580, 650);
    setMinimumSize(480, 400);
    // The window deletes itself once a close is accepted, so it has to be created with new. Code
    // that may run after that needs a guard or a context object.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    apply_dark_theme();

    connect(controller_, &LumivoController::devices_changed, this, &LumivoApp::_update_device_list);
    connect(controller_, &LumivoController::server_state_changed, this, &LumivoApp::_on_server_state_changed);
    connect(controller_, &LumivoController::tools_changed, this, &LumivoApp::_on_tools_changed);
    connect(controller_, &LumivoController::mirror_reported, this, &LumivoApp::_on_mirror_report);
    // One entry per serial, present from the start of an install until _on_install_finished()
    // takes it out. In between it supplies the name for the progress text and tells a rebuilt card
    // that its device is busy; a second start for the same serial replaces the name.
    connect(controller_, &LumivoController::install_started, this,
            [this](const QString& serial, const QString& what) { install_what_.insert(serial, what); });
    connect(controller_, &LumivoController::install_progress, this, &LumivoApp::_on_install_progress);
    connect(controller_, &LumivoController::install_finished, this, &LumivoApp::_on_install_finished);
    connect(controller_, &LumivoController::mirror_starting, this,
            [this](const QString&, const QString& model) {
                _show_toast(QStringLiteral("Launching mirror for %1…").arg(model), ACCENT);
            });

    mirror_feedback_ = new MirrorFeedback(this);
    connect(mirror_feedback_, &MirrorFeedback::status_changed, this, &LumivoApp::_update_apk_status);
    connect(mirror_feedback_, &MirrorFeedback::install_finished, this, &LumivoApp::_show_install_popup);
    connect(mirror_feedback_, &MirrorFeedback::toast_requested, this, &LumivoApp::_show_toast);

    _build_ui();
    // The list area is never blank: until a list arrives it explains what is missing or what to do.
    _show_empty();
    // Polling and the update check start once the window's first frame is out (see paintEvent):
    // neither is needed for that frame, and both cost the UI thread time before it (the TLS library,
    // a thread and a child process) while the machine is busiest. The timer is armed now, so that it
    // exists from the start, and a test that stops it stops polling altogether.
    _poll_job = new QTimer(this);
    _poll_job->setObjectName(QStringLiteral("pollTimer"));
    // Each shot has to be armed again, which _start_polling() does after its poll. A repeating
    // timer would not wait for that.
    _poll_job->setSingleShot(true);
    _poll_job->setTimerType(Qt::PreciseTimer);
    connect(_poll_job, &QTimer::timeout, this, [this] {
        // If no frame is painted within POLL_INTERVAL_MS, this first shot does the start-up work.
        // Setting the flag then makes a late first frame return early from
        // start_after_first_frame(), so the update check is not run twice.
        _start_polling();
        // A window that the window system has kept from being drawn checks all the same.
        if (!started_after_first_frame_) {
            started_after_first_frame_ = true;
            _check_update_async();
        }
    });
    _poll_job->start(POLL_INTERVAL_MS);
    // A window that is not shown has no first frame to wait for.
    QTimer::singleShot(0, this, [this] {
        // Runs on the first turn of the event loop, after the code that made the window has had
        // its chance to call show(). A window visible by then is started from paintEvent()
        // instead.
        if (!isVisible())
            start_after_first_frame();
    });
}

// Covers a window destroyed without being closed. After a normal close the shutdown has already
// run and this call returns at once.
LumivoApp::~LumivoApp() {
    shut_down();
}

void LumivoApp::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 16);
    root->setSpacing(0);
    _build_header(root);
    root->addSpacing(12);
    _build_status_row(root);
    root->addSpacing(16);
    _build_separator(root);
    root->addSpacing(16);
    // The list area is added with a stretch factor of 1 and the other parts with none, so it takes
    // the height gained when the window grows.
    _build_list_area(root);
    root->addSpacing(8);
    _build_status_bar(root);
}

void LumivoApp::_build_header(QVBoxLayout* root) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(make_label(this, QStringLiteral("titleLabel"), WINDOW_TITLE, pixel_font(26, true, true),
                                 TEXT_PRIMARY),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    QPushButton* refresh =
        make_outlined_button(this, QStringLiteral("refreshButton"), QStringLiteral("\u27F3  Refresh"),
                             QSize(90, 32), pixel_font(12));
    connect(refresh, &QPushButton::clicked, this, [this] { _refresh_clicked(); });
    header->addWidget(refresh, 0, Qt::AlignVCenter);
    root->addLayout(header);
}

void LumivoApp::_build_status_row(QVBoxLayout* root) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    adb_badge = new StatusBadge(this, QStringLiteral("ADB"), TEXT_MUTED);
    adb_badge->setObjectName(QStringLiteral("adbBadge"));
    row->addWidget(adb_badge, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    scrcpy_badge = new StatusBadge(this, QStringLiteral("scrcpy"), TEXT_MUTED);
    scrcpy_badge->setObjectName(QStringLiteral("scrcpyBadge"));
    row->addWidget(scrcpy_badge, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    row->addStretch(1);
    row->addWidget(make_label(this, QStringLiteral("versionLabel"), QStringLiteral("v") + VERSION,
                              pixel_font(11), TEXT_MUTED),
                   0, Qt::AlignVCenter);
    row->addSpacing(16);
    device_count_label =
        make_label(this, QStringLiteral("deviceCountLabel"), QString(), pixel_font(12), TEXT_MUTED);
    row->addWidget(device_count_label, 0, Qt::AlignVCenter);
    root->addLayout(row);
    // Writes to both badges, so it must come after they are created. It replaces their neutral
    // first text and colour before anything is painted.
    _update_tool_status();
}

void LumivoApp::_build_separator(QVBoxLayout* root) {
    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(1);
    separator->setStyleSheet(
        QStringLiteral("#separator { background-color: %1; border: none; }").arg(BORDER));
    root->addWidget(separator);
}

// The scroll area holds one content widget with two children, cards_box and empty_frame, of which
// _show_empty() and _update_device_list() show one and hide the other. The panel is filled at the
// end because _build_empty_state() needs empty_frame and its layout to exist.
void LumivoApp::_build_list_area(QVBoxLayout* root) {
    scroll_frame = new QScrollArea(this);
    scroll_frame->setObjectName(QStringLiteral("scrollFrame"));
    scroll_frame->setWidgetResizable(true);
    scroll_frame->setFrameShape(QFrame::NoFrame);
    scroll_frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The style sheet goes on the scroll bar alone: on the scroll area it would reach every widget of
    // every card, and Qt matches a sheet against each widget below it whenever one is polished.
    scroll_frame->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 5px; min-height: 24px; }"
                       "QScrollBar::handle:vertical:hover { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(BG_CARD, BG_CARD_HOVER));
    auto* list_content = new QWidget;
    list_content->setObjectName(QStringLiteral("listContent"));
    auto* list_layout = new QVBoxLayout(list_content);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(0);
    cards_box = new QWidget(list_content);
    cards_layout_ = new QVBoxLayout(cards_box);
    // Each card has 8 px below it, the last one included.
    cards_layout_->setContentsMargins(0, 0, 0, 8);
    cards_layout_->setSpacing(8);
    list_layout->addWidget(cards_box);
    empty_frame = new QFrame(list_content);
    empty_frame->setObjectName(QStringLiteral("emptyFrame"));
    empty_frame->setFrameShape(QFrame::NoFrame); // and no background: the window's shows through
    // The layout attaches itself to the frame it is given. _build_empty_state() fetches it with
    // layout() and casts it to QVBoxLayout, so another kind of layout here would break that cast.
    new QVBoxLayout(empty_frame);
    empty_frame->hide();
    list_layout->addWidget(empty_frame, 1);
    // While the panel is hidden, this spacer takes the height left under the cards and keeps them
    // at the top at their own size.
    list_layout->addStretch(0);
    scroll_frame->setWidget(list_content);
    // QScrollArea::setWidget() turns on background filling for the widget it receives, so both
    // calls that turn it off have to follow it.
    scroll_frame->viewport()->setAutoFillBackground(false);
    list_content->setAutoFillBackground(false);
    root->addWidget(scroll_frame, 1);
    _build_empty_state();
}

void LumivoApp::_build_status_bar(QVBoxLayout* root) {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("apkStatusFrame"));
    bar->setFixedHeight(36);
    // The id selector limits the sheet to this frame. A bare declaration would also apply to the
    // label inside it.
    bar->setStyleSheet(
        QStringLiteral("#apkStatusFrame { background-color: %1; border-radius: 8px; border: none; }")
            .arg(BG_CARD));
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(8, 0, 8, 0);
    apk_status_label =
        make_label(bar, QStringLiteral("apkStatusLabel"), QString(), pixel_font(12), TEXT_MUTED);
    apk_status_label->setAlignment(Qt::AlignCenter);
    bar_layout->addWidget(apk_status_label);
    root->addWidget(bar);
}

// A tool counts as found only when its path is present and not empty. Text and colour are set
// together, so a tool that appears or disappears changes both.
void LumivoApp::_update_tool_status() {
    const auto& adb_path = controller_->adb_path();
    const auto& scrcpy_path = controller_->scrcpy_path();
    const bool adb = adb_path && !adb_path->isEmpty();
    const bool scrcpy = scrcpy_path && !scrcpy_path->isEmpty();
    adb_badge->update_status(adb ? QStringLiteral("ADB \u2713") : QStringLiteral("ADB \u2717"),
                             adb ? ACCENT : RED);
    scrcpy_badge->update_status(scrcpy ? QStringLiteral("scrcpy \u2713") : QStringLiteral("scrcpy \u2717"),
                                scrcpy ? ACCENT : RED);
}

// With 0 the label is emptied, 1 gives "1 device" and 3 gives "3 devices". The colour is left
// alone for 0, as there is no text to show it.
void LumivoApp::_update_count(int count) {
    if (count == 0) {
        device_count_label->setText(QString());
        return;
    }
    device_count_label->setText(count == 1 ? QStringLiteral("1 device")
                                           : QStringLiteral("%1 devices").arg(count));
    set_text_color(device_count_label, ACCENT);
}

// The result is also what _build_empty_state() compares with the label on show, so it must come
// out the same as long as nothing has changed. Otherwise the panel would be rebuilt at each poll.
QString LumivoApp::_missing_adb_message() const {
    const Host h = host();
    QString where = expected_tool_location(BundledTool::adb, h);
    // Lines stay short: the panel's labels do not wrap.
    if (tool_search(h) == ToolSearch::tools_folder_then_path)
        where += QStringLiteral("\nor on PATH: install your distribution's adb package\n"
                                "(Debian: sudo apt install adb).");
    return QStringLiteral("Expected at:\n%1\n\nSee README.md for setup instructions.").arg(where);
}

QString LumivoApp::_missing_scrcpy_message() const {
    const Host h = host();
    QString where = expected_tool_location(BundledTool::scrcpy, h);
    // Debian 12 has no scrcpy package: the release archive is the way that always works.
    if (tool_search(h) == ToolSearch::tools_folder_then_path)
        where += QStringLiteral("\n(the contents of scrcpy-linux-x86_64-vX.Y.tar.gz)\n"
                                "or on PATH: install your distribution's scrcpy package.");
    return QStringLiteral("Expected at:\n%1\n\nSee README.md for setup instructions.").arg(where);
}

// The order of the cases is the order of need: adb first, then its server, then scrcpy, and only
// when all are there the advice to connect a device. The monitor is dereferenced only after the
// adb path has been checked, so the server cases must stay behind that test.
void LumivoApp::_build_empty_state() {
    QString icon, title, description;
    const DeviceMonitor* monitor = controller_->monitor();
    if (!controller_->adb_path()) {
        icon = QStringLiteral("\u2699");
        title = QStringLiteral("ADB Not Found");
        description = _missing_adb_message();
    } else if (monitor->server_state() == DeviceMonitor::ServerState::starting_server) {
        icon = QStringLiteral("\u23F3");
        title = QStringLiteral("Starting ADB\u2026");
        description = QStringLiteral("Starting the adb server on port %1.").arg(monitor->port());
    } else if (monitor->server_state() == DeviceMonitor::ServerState::not_responding) {
        icon = QStringLiteral("\u23F3");
        title = QStringLiteral("ADB Not Responding");
        description = QStringLiteral("The adb server on port %1 does not answer.\n"
                                     "Lumivo keeps trying and reconnects by itself.")
                          .arg(monitor->port());
    } else if (!controller_->scrcpy_path()) {
        icon = QStringLiteral("\U0001F5A5");
        title = QStringLiteral("scrcpy Not Found");
        description = _missing_scrcpy_message();
    } else {
        icon = QStringLiteral("\U0001F4F2");
        title = QStringLiteral("No Devices Connected");
        description = QStringLiteral(
            "Connect your Android device via USB and\nenable USB Debugging in Developer Options.");
    }
    // Every refresh without adb asks for the panel again (and start-up three times): building the same
    // labels anew would only cost text layout on the UI thread.
    const auto* shown_title = empty_frame->findChild<QLabel*>(QStringLiteral("emptyTitle"));
    const auto* shown_description = empty_frame->findChild<QLabel*>(QStringLiteral("emptyDescription"));
    // Title and description both have to match, since a changed port or path alters only the
    // description. The icon needs no test, because each title goes with one icon.
    if (shown_title && shown_title->text() == title && shown_description &&
        shown_description->text() == description)
        return;
    auto* layout = static_cast<QVBoxLayout*>(empty_frame->layout());
    // takeAt() hands over the item, so it is deleted here along with its widget; for a spacer
    // widget() is null and deleting that does nothing. Deleting at once, not later, ensures that
    // the next findChild() meets only the new labels.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto add = [&](QLabel* label) {
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label, 0, Qt::AlignHCenter);
    };
    layout->addSpacing(60);
    add(style_label(new EmojiLabel(icon, QString(), empty_frame), QStringLiteral("emptyIcon"), emoji_font(48),
                    TEXT_MUTED));
    layout->addSpacing(12);
    add(make_label(empty_frame, QStringLiteral("emptyTitle"), title, pixel_font(18, true), TEXT_SECONDARY));
    layout->addSpacing(8);
    add(make_label(empty_frame, QStringLiteral("emptyDescription"), description, pixel_font(13), TEXT_MUTED));
    layout->addStretch(1);
}

// Deleting a card also removes it from cards_layout_ and drops its signal connections, including
// those whose handlers hold the card's pointer. current_devices is left as it is, so a caller that
// wants the two in step must see to it.
void LumivoApp::clear_cards() {
    for (DeviceCard* card : std::as_const(device_cards))
        delete card;
    device_cards.clear();
}

void LumivoApp::_show_empty() {
    clear_cards();
    _build_empty_state();
    cards_box->hide();
    empty_frame->show();
}

void LumivoApp::_show_toast(const QString& message, QStringView color) {
    new Toast(this, message, color);
}

// Mirror feedback and installs share this one label, and the latest call replaces whatever stood
// there.
void LumivoApp::_update_apk_status(const QString& message, QStringView color) {
    apk_status_label->setText(message);
    set_text_color(apk_status_label, color);
}

// The timer is armed after the refresh call returns, so the interval runs from the end of one poll
// to the start of the next. Starting a timer that is already running restarts it, so an early call
// leaves one pending shot, not two.
void LumivoApp::_start_polling() {
    _refresh_devices();
    _poll_job->start(POLL_INTERVAL_MS);
}

// The first painted frame and the check for a hidden window both lead here, and the flag lets one
// of them through. Shutdown is tested too, because the call is queued and the window may have been
// closed before it runs.
void LumivoApp::start_after_first_frame() {
    if (started_after_first_frame_ || shut_down_)
        return;
    started_after_first_frame_ = true;
    // The first refresh runs at once; a poll timer stopped meanwhile means no polling.
    if (_poll_job->isActive())
        _start_polling();
    _check_update_async();
}

// Without adb each poll replaces any cards with the panel. Repeating this is cheap, as an
// unchanged panel is not rebuilt. With adb, changes arrive through devices_changed.
void LumivoApp::_refresh_devices() {
    controller_->poll();
    if (!controller_->adb_path())
        _show_empty();
}

void LumivoApp::_refresh_clicked() {
    controller_->refresh();
    if (!controller_->adb_path())
        _show_empty();
}

// isVisibleTo() asks whether the panel would show if the scroll area did. Plain isVisible() is
// false while the window itself is hidden, and the panel would then keep an outdated message.
void LumivoApp::_on_tools_changed() {
    _update_tool_status();
    // A tool that turned up while the panel shows must not leave it saying the tool is missing.
    if (empty_frame->isVisibleTo(scroll_frame))
        _build_empty_state();
}

// The state passed in is not used: _build_empty_state() reads the present one from the monitor,
// together with the port and the tool paths.
void LumivoApp::_on_server_state_changed(DeviceMonitor::ServerState) {
    if (empty_frame->isVisibleTo(scroll_frame))
        _build_empty_state();
}

void LumivoApp::_update_device_list(const DeviceList& devices) {
    _update_count(static_cast<int>(devices.size()));
    // The same devices, in whatever order: each card takes its device's newer record and keeps its
    // place, its hover or active colours and its focus; a card whose record is unchanged is left be.
    // (_show_empty() destroys the cards but leaves the list: then they are built anew.)
    if (device_cards.size() == current_devices.size()) {
        if (std::optional<DeviceList> same = same_devices_in_shown_order(current_devices, devices)) {
            // Cards and records share an index: card i shows current_devices[i]. That holds
            // because the cards are appended in list order and the reordered list follows the
            // order on screen, so the list must not be sorted or changed anywhere without the
            // cards.
            current_devices = std::move(*same);
            for (qsizetype i = 0; i < device_cards.size(); ++i)
                device_cards[i]->set_record(current_devices[i]);
            return;
        }
    }
    // Devices came or went.
    current_devices = devices;
    clear_cards();
    if (devices.isEmpty()) {
        _show_empty();
        return;
    }
    empty_frame->hide();
    // Cards added to a hidden box are shown with it in one pass and laid out once; added to a
    // visible one, each would be shown, laid out and then laid out again on its own.
    cards_box->hide();
    for (const DeviceRecord& device : devices) {
        auto* card = new DeviceCard(cards_box, device);
        // The handler may keep the raw card pointer because the connection goes when the card, its
        // sender, is deleted.
        connect(card, &DeviceCard::mirror_requested, this,
                [this, card](const DeviceRecord& d) { _on_device_click(d, card); });
        connect(card, &DeviceCard::install_requested, this, &LumivoApp::_install_on);
        connect(card, &DeviceCard::install_dialog_requested, this, &LumivoApp::_choose_apks_for);
        // A card built anew while its device installs shows where the install is.
        if (install_what_.contains(device.serial()))
            card->set_install_progress(0);
        cards_layout_->addWidget(card);
        device_cards.append(card);
    }
    cards_box->show();
}

// A card is reset here for each answer that launches nothing. After started it stays active until
// the report that the mirror ended, and after needs_confirmation until the question is answered.
void LumivoApp::_on_device_click(const DeviceRecord& device, DeviceCard* card) {
    const QString model = device.display_model();
    switch (controller_->request_mirror(device)) {
    case LumivoController::MirrorRequest::no_scrcpy:
        _show_toast(QStringLiteral("scrcpy not found — see README for setup."), RED);
        card->reset_state();
        return;
    case LumivoController::MirrorRequest::already_mirroring:
        _show_toast(QStringLiteral("Already mirroring %1").arg(model), YELLOW);
        card->reset_state();
        return;
    case LumivoController::MirrorRequest::shutting_down:
        card->reset_state();
        return;
    case LumivoController::MirrorRequest::needs_confirmation:
        // The dereference relies on the controller holding a pending choice for this serial
        // whenever it answers needs_confirmation.
        _confirm_server_restart(*controller_->pending_choice(device.serial()), device.serial(), model);
        return;
    case LumivoController::MirrorRequest::started:
        return;
    }
}

void LumivoApp::_on_mirror_report(const MirrorReport& report) {
    mirror_feedback_->show(report);
    if (report.event != MirrorEvent::ended)
        return;
    // The card is searched for by serial because the one that was clicked may have been deleted
    // and rebuilt since. If the device is gone, none matches and nothing is reset.
    for (DeviceCard* card : std::as_const(device_cards)) {
        if (card->device().serial() == report.serial)
            card->reset_state();
    }
}

// Both versions in choice must be set, as they are dereferenced for the text. The method returns
// while the question is still open, so the handler keeps the serial and looks the card up
// afterwards.
void LumivoApp::_confirm_server_restart(const MirrorAdb& choice, const QString& serial,
                                        const QString& model) {
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Another adb Server Is Running"),
        QStringLiteral("The adb server that runs now is version %1; Lumivo's adb is version "
                       "%2.\n\nTo mirror %3, scrcpy restarts the adb server with Lumivo's "
                       "version. Programs that use the running server (Android Studio, "
                       "another mirroring tool) lose their connection to their devices, "
                       "and their mirrors stop.\n\nMirror anyway?")
            .arg(adb_version_text(*choice.server_version), adb_version_text(*choice.client_version), model),
        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("restartServerDialog"));
    // The model name is shown letter for letter. With automatic detection, text containing tags
    // could be rendered as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* go_on = box->addButton(QStringLiteral("Mirror Anyway"), QMessageBox::AcceptRole);
    go_on->setObjectName(QStringLiteral("mirrorAnywayButton"));
    // Cancel is the default, so pressing Enter does not restart the server and cut off other
    // programs.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    // Closing the box or pressing Escape also ends here, with a clicked button other than go_on,
    // and so counts as a no. The controller is told in either case, so its pending choice gets an
    // answer; only a no resets the card.
    connect(box, &QMessageBox::finished, this, [this, box, go_on, serial] {
        const bool go = box->clickedButton() == go_on;
        controller_->confirm_mirror(serial, go);
        if (go)
            return;
        for (DeviceCard* card : std::as_const(device_cards)) {
            if (card->device().serial() == serial)
                card->reset_state();
        }
    });
    box->open();
}

void LumivoApp::_show_install_popup(bool success) {
    InstallPopup::open(this, success);
}

// An install can outlast its device's place in the list. The name then falls back to the serial,
// put on one line for display.
QString LumivoApp::_device_name(const QString& serial) const {
    for (const DeviceRecord& device : current_devices) {
        if (device.serial() == serial)
            return device.display_model();
    }
    return one_line_for_display(serial);
}

// Null when the device has no card at present, for example while the panel is shown, so callers
// must test the result. Looking the card up each time avoids keeping a pointer that clear_cards()
// would leave dangling.
DeviceCard* LumivoApp::_card_of(const QString& serial) const {
    for (DeviceCard* card : device_cards) {
        if (card->device().serial() == serial)
            return card;
    }
    return nullptr;
}

// Files dropped on a card, files picked in the dialog and the question for all devices end here.
// The controller fills in the reason when it refuses, and only then is it shown.
void LumivoApp::_install_on(const DeviceRecord& device, const QStringList& files) {
    QString why;
    if (!controller_->install_apks(device, files, &why))
        _show_toast(why, RED);
}

// The device is copied into the handler, since its card and record may be replaced while the
// dialog is open. filesSelected comes only when the choice is accepted, so cancelling needs no
// code.
void LumivoApp::_choose_apks_for(const DeviceRecord& device) {
    auto* dialog =
        new QFileDialog(this, QStringLiteral("Install APK on %1").arg(_device_name(device.serial())));
    dialog->setObjectName(QStringLiteral("installFileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Both spellings are listed for dialogs whose patterns are case-sensitive. There, a name such
    // as "App.Apk" is reached through the second filter.
    dialog->setNameFilters({QStringLiteral("Android apps (*.apk *.APK)"), QStringLiteral("All files (*)")});
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::filesSelected, this,
            [this, device](const QStringList& files) { _install_on(device, files); });
    dialog->open();
}

// An event left unaccepted makes the window refuse the drag, and no drop follows. That is the case
// with no local files or with no device ready.
void LumivoApp::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_local_files(event->mimeData()).isEmpty() && !controller_->ready_devices().isEmpty())
        event->acceptProposedAction();
}

void LumivoApp::dropEvent(QDropEvent* event) {
    const QStringList files = dropped_local_files(event->mimeData());
    if (files.isEmpty())
        return;
    // Accepted before the question is asked, so the drag is over for the program it came from
    // whatever the user answers.
    event->acceptProposedAction();
    _confirm_install_everywhere(files);
}

// The list of ready devices is read afresh, because the last one may have gone since the drag
// entered; then no question appears. The same copy serves the text and the installs, so a device
// plugged in while the box is open is not included.
void LumivoApp::_confirm_install_everywhere(const QStringList& files) {
    const DeviceList devices = controller_->ready_devices();
    if (devices.isEmpty())
        return;
    QStringList names;
    for (const DeviceRecord& device : devices)
        names.append(device.display_model());
    const QString what = apk_files_name(files);
    // Passing both values in one arg() call fills the places in a single pass. In two chained
    // calls, a file named "a%2.apk" would have its own "%2" replaced by the device names.
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Install on Every Device?"),
                        QStringLiteral("Install %1 on %2?").arg(what, names.join(QStringLiteral(", "))),
                        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("installEverywhereDialog"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* install = box->addButton(QStringLiteral("Install"), QMessageBox::AcceptRole);
    install->setObjectName(QStringLiteral("installEverywhereButton"));
    box->setDefaultButton(install);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, install, devices, files] {
        if (box->clickedButton() != install)
            return;
        for (const DeviceRecord& device : devices)
            _install_on(device, files);
    });
    box->open();
}

// The first arg() call fills %1 and %2, the second fills %3, and the last percent sign stays as
// text: 40 gives "40%". With 2 installs waiting, " (2 more waiting)" is added; with 0, nothing is.
void LumivoApp::_on_install_progress(const QString& serial, int percent, int waiting) {
    QString text = QStringLiteral("Installing %1 on %2\u2026 %3%")
                       .arg(install_what_.value(serial), _device_name(serial))
                       .arg(percent);
    if (waiting > 0)
        text += QStringLiteral(" (%1 more waiting)").arg(waiting);
    _update_apk_status(text, YELLOW);
    if (DeviceCard* card = _card_of(serial))
        card->set_install_progress(percent);
}

// take() reads the name and removes the entry in one step, so a card rebuilt from now on no longer
// starts with progress. If more installs wait for this device, its card goes back to 0 for the
// next one; otherwise it is given -1.
void LumivoApp::_on_install_finished(const QString& serial, const InstallResult& result) {
    const QString what = install_what_.take(serial);
    if (DeviceCard* card = _card_of(serial))
        card->set_install_progress(controller_->installs_waiting(serial) > 0 ? 0 : -1);
    _update_apk_status(install_result_text(result.success), install_result_color(result.success));
    // As for a mirror's result: each clears the bar on its own schedule.
    QTimer::singleShot(MirrorFeedback::RESULT_SHOWN_MS, Qt::PreciseTimer, this,
                       [this] { _update_apk_status(QString(), TEXT_MUTED); });
    if (!result.success) {
        // adb's own code, and what it means in plain words when we know.
        QString why = result.code.isEmpty() ? result.message : result.code;
        if (!result.explanation.isEmpty())
            why += (why.isEmpty() ? QString() : QStringLiteral(": ")) + result.explanation;
        _show_toast(
            QStringLiteral("%1 on %2 failed. %3")
                .arg(what.isEmpty() ? QStringLiteral("The install") : what, _device_name(serial), why),
            RED);
    }
    _show_install_popup(result.success);
}

// An empty function means no check at all. The answer may come after the window has been
// destroyed, so the handler holds a QPointer, which turns null with the window, not a bare this.
void LumivoApp::_check_update_async() {
    if (!check_for_update_)
        return;
    check_for_update_(this, [app = QPointer<LumivoApp>(this)](std::optional<nlohmann::json> metadata) {
        // The order matters: the pointer is tested before shut_down_ is read through it. An answer
        // without metadata ends here, and no dialog follows.
        if (!metadata || !app || app->shut_down_)
            return;
        // With the window as context, the timer's call is dropped if the window is destroyed
        // within the 500 ms. The flag is tested again for a window that has been shut down but
        // still exists.
        QTimer::singleShot(500, app, [app, metadata = std::move(*metadata)] {
            if (!app->shut_down_)
                app->_show_update_dialog(metadata);
        });
    });
}

// Being static, it can serve as the constructor's default argument, where no window exists yet.
void LumivoApp::check_update_endpoint(QObject* owner, UpdateAnswer answer) {
    _check_for_update(owner, std::move(answer));
}

void LumivoApp::_show_update_dialog(const nlohmann::json& metadata) {
    new UpdateDialog(this, metadata);
}

void LumivoApp::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Once the window is on screen, what the first cards need is made ahead, a piece per idle turn of
    // the loop: done then, it costs no one a wait; done when the first list arrives, it would hold
    // the loop up for as long as all of it takes.
    if (!warm_up_started_) {
        // Set before anything is queued, since more paint events can arrive before the steps have
        // run. Later frames pay only for the test.
        warm_up_started_ = true;
        // From the loop, once this frame has been handed to the window system.
        QTimer::singleShot(0, this, [this] { start_after_first_frame(); });
        // The pixel ratio is read here because the window is now on a screen. The window is passed
        // along as the owner of the steps.
        run_in_idle_steps(this, DeviceCard::warm_up_steps(devicePixelRatioF()));
    }
}

// The shutdown comes first because the base class accepts the close, after which the window is
// deleted. The destructor's own call then finds the flag set.
void LumivoApp::closeEvent(QCloseEvent* event) {
    shut_down();
    QWidget::closeEvent(event);
}

void LumivoApp::shut_down() {
    if (shut_down_)
        return;
    // Set before the rest, so a second call that arrives while stop_all() is at work returns at
    // once, and queued start-up or update handlers see it. The timer is stopped before the
    // controller, so no poll reaches a controller that has been stopped.
    shut_down_ = true;
    if (_poll_job)
        _poll_job->stop();
    controller_->stop_all();
}

} // namespace lumivo
