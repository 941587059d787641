#include "gui/app/MainWindow.h"

#include "gui/app/FileFeedback.h"
#include "gui/app/IdleSteps.h"
#include "gui/app/InstallFeedback.h"
#include "gui/app/Questions.h"
#include "gui/app/StatusMessages.h"
#include "gui/app/Toast.h"
#include "gui/app/WifiFeedback.h"
#include "gui/app/WindowHeader.h"
#include "gui/cards/DeviceCard.h"
#include "gui/cards/DeviceCardList.h"
#include "gui/cards/DroppedFiles.h"
#include "gui/mirror/InstallPopup.h"
#include "gui/mirror/MirrorFeedback.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Shortcuts.h"
#include "gui/theme/Theme.h"
#include "gui/update/UpdateDialog.h"
#include "gui/wifi/WifiDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace lumivo {

MainWindow::MainWindow(LumivoController* controller) : QWidget(nullptr), controller_(controller) {
    setWindowTitle(WINDOW_TITLE);
    setWindowIcon(QIcon(QStringLiteral(":/icons/lumivo.svg")));
    resize(580, 650);
    setMinimumSize(480, 400);
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    apply_dark_theme();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 16);
    root->setSpacing(0);
    header_ = new WindowHeader(controller_, this);
    root->addWidget(header_);
    root->addSpacing(16);
    build_separator(root);
    root->addSpacing(16);
    device_list_ = new DeviceCardList(controller_, this);
    root->addWidget(device_list_, 1);
    root->addSpacing(8);
    build_status_bar(root);
    // The list area is never blank: until a list arrives it explains what is missing or what to do.
    device_list_->show_empty();

    questions_ = new Questions(controller_, this);
    connect_feedback();
    connect(header_, &WindowHeader::refresh_clicked, this, &MainWindow::refresh_clicked);
    connect(device_list_, &DeviceCardList::devices_shown, header_, &WindowHeader::show_count);
    connect(device_list_, &DeviceCardList::files_dropped, this,
            [this](const DeviceRecord& device, const QStringList& files) {
                take_files({device}, files, FilesOrigin::dropped);
            });
    connect(device_list_, &DeviceCardList::install_dialog_requested, questions_, &Questions::choose_apks_for);
    connect(device_list_, &DeviceCardList::send_dialog_requested, questions_, &Questions::choose_files_for);
    connect(device_list_, &DeviceCardList::screenshot_requested, this, &MainWindow::save_screenshot_of);
    connect(questions_, &Questions::files_chosen, this, &MainWindow::take_files);
    add_window_keys();
    connect_wifi();

    // Polling and the update check start once the window's first frame is out (see paintEvent):
    // neither is needed for that frame, and both cost the UI thread time before it (the TLS library,
    // a thread and a child process) while the machine is busiest. A window that is not shown has no
    // first frame to wait for; one that the window system keeps from being drawn starts all the same.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            start_after_first_frame();
    });
    QTimer::singleShot(POLL_INTERVAL_MS, Qt::PreciseTimer, this, &MainWindow::start_after_first_frame);
}

MainWindow::~MainWindow() {
    shut_down();
}

void MainWindow::connect_feedback() {
    // The status bar shows the newest message, and what still runs once the messages have gone.
    status_messages_ = new StatusMessages(this);
    connect(status_messages_, &StatusMessages::changed, this, &MainWindow::update_apk_status);
    mirror_feedback_ = new MirrorFeedback(this);
    connect(controller_, &LumivoController::mirror_reported, mirror_feedback_, &MirrorFeedback::show);
    connect(controller_, &LumivoController::mirror_starting, mirror_feedback_,
            [this](const QString&, const QString& model) { mirror_feedback_->show_starting(model); });
    connect(controller_, &LumivoController::mirror_refused, mirror_feedback_,
            [this](const QString&, const QString& model, LumivoController::MirrorRefusal why) {
                mirror_feedback_->show_refusal(why, model);
            });
    connect(mirror_feedback_, &MirrorFeedback::status_changed, status_messages_,
            [this](const QString& text, QStringView color) {
                if (text.isEmpty())
                    status_messages_->remove(QStringLiteral("mirror"));
                else
                    status_messages_->show(QStringLiteral("mirror"), text, color);
            });
    connect(mirror_feedback_, &MirrorFeedback::install_finished, this, &MainWindow::show_install_popup);
    connect(mirror_feedback_, &MirrorFeedback::toast_requested, this, &MainWindow::show_toast);

    install_feedback_ = new InstallFeedback(controller_, status_messages_, this);
    connect(install_feedback_, &InstallFeedback::toast_requested, this, &MainWindow::show_toast);
    file_feedback_ = new FileFeedback(controller_, status_messages_, this);
    connect(file_feedback_, &FileFeedback::toast_requested, this, &MainWindow::show_toast);

    connect(controller_, &LumivoController::update_available, this, [this](const nlohmann::json& metadata) {
        QTimer::singleShot(500, this, [this, metadata] {
            if (!shut_down_)
                show_update_dialog(metadata);
        });
    });
}

// The keys that act wherever the focus is in the window (Refresh's are the header's).
void MainWindow::add_window_keys() {
    auto* install = new QAction(QStringLiteral("Install APK\u2026"), this);
    install->setObjectName(QStringLiteral("installApkKeyAction"));
    install->setShortcut(INSTALL_APK_KEY);
    install->setShortcutContext(Qt::WindowShortcut);
    addAction(install);
    connect(install, &QAction::triggered, this, [this] {
        // The card with the focus; with one device only, no card need be chosen first.
        DeviceCard* card = device_list_->focused_card();
        if (!card && device_list_->cards().size() == 1)
            card = device_list_->cards().first();
        if (card)
            card->open_install_dialog();
    });

    auto* close_window = new QAction(QStringLiteral("Close"), this);
    close_window->setObjectName(QStringLiteral("closeAction"));
    close_window->setShortcut(CLOSE_WINDOW_KEY);
    close_window->setShortcutContext(Qt::WindowShortcut);
    addAction(close_window);
    connect(close_window, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::connect_wifi() {
    connect(header_, &WindowHeader::add_wifi_clicked, this, &MainWindow::open_wifi_dialog);
    auto* shortcut = new QShortcut(ADD_WIFI_DEVICE_KEY, this);
    connect(shortcut, &QShortcut::activated, this, &MainWindow::open_wifi_dialog);
    connect(device_list_, &DeviceCardList::wifi_switch_requested, this,
            [this](const DeviceRecord& device) { controller_->switch_to_wifi(device); });
    connect(device_list_, &DeviceCardList::wifi_disconnect_requested, this,
            [this](const DeviceRecord& device) { controller_->disconnect_wifi(device.serial()); });
    wifi_feedback_ = new WifiFeedback(controller_, this);
    connect(wifi_feedback_, &WifiFeedback::toast_requested, this, &MainWindow::show_toast);
}

void MainWindow::open_wifi_dialog() {
    if (shut_down_)
        return;
    if (!wifi_dialog_) {
        wifi_dialog_ = new WifiDialog(controller_, this);
        wifi_feedback_->set_dialog(wifi_dialog_);
    }
    wifi_dialog_->show();
    wifi_dialog_->raise();
    wifi_dialog_->activateWindow();
}

void MainWindow::build_separator(QVBoxLayout* root) {
    auto* separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(1);
    separator->setStyleSheet(
        QStringLiteral("#separator { background-color: %1; border: none; }").arg(BORDER));
    root->addWidget(separator);
}

void MainWindow::build_status_bar(QVBoxLayout* root) {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("apkStatusFrame"));
    bar->setFixedHeight(36);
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

void MainWindow::show_toast(const QString& message, QStringView color) {
    new Toast(this, message, color);
}

void MainWindow::update_apk_status(const QString& message, QStringView color) {
    apk_status_label->setText(message);
    set_text_color(apk_status_label, color);
}

void MainWindow::show_install_popup(bool success) {
    InstallPopup::open(this, success);
}

void MainWindow::refresh_clicked() {
    controller_->refresh();
    if (!controller_->adb_path())
        device_list_->show_empty();
}

void MainWindow::start_after_first_frame() {
    if (!shut_down_)
        controller_->start();
}

void MainWindow::take_files(const DeviceList& devices, const QStringList& files, FilesOrigin origin) {
    for (const QString& why : controller_->take_files(devices, files, origin))
        show_toast(why, RED);
}

void MainWindow::save_screenshot_of(const DeviceRecord& device) {
    QString why;
    if (!controller_->save_screenshot(device, &why))
        show_toast(why, RED);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropped_local_files(event->mimeData()).isEmpty() && !controller_->ready_devices().isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList files = dropped_local_files(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    questions_->ask_files_everywhere(files);
}

void MainWindow::show_update_dialog(const nlohmann::json& metadata) {
    new UpdateDialog(this, metadata);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Once the window is on screen, what the first cards need is made ahead, a piece per idle turn of
    // the loop: done then, it costs no one a wait; done when the first list arrives, it would hold
    // the loop up for as long as all of it takes.
    if (!warm_up_started_) {
        warm_up_started_ = true;
        // From the loop, once this frame has been handed to the window system.
        QTimer::singleShot(0, this, [this] { start_after_first_frame(); });
        run_in_idle_steps(this, DeviceCard::warm_up_steps(devicePixelRatioF()));
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    shut_down();
    // Installs are being cancelled: their sessions and copies go from the devices first, and the
    // controller's `stopped` closes the window again. Nothing waits meanwhile.
    if (!controller_->has_stopped()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void MainWindow::shut_down() {
    if (shut_down_)
        return;
    shut_down_ = true;
    if (wifi_dialog_)
        wifi_dialog_->hide();
    // Before the controller cancels: a cancelled install is no result to show.
    install_feedback_->stop();
    file_feedback_->stop();
    connect(controller_, &LumivoController::stopped, this, &QWidget::close);
    controller_->stop_all();
}

} // namespace lumivo
