#include "gui/cards/EmptyPanel.h"

#include "core/controller/LumivoController.h"
#include "gui/theme/Buttons.h"
#include "gui/theme/EmojiLabel.h"
#include "gui/theme/FolderOpener.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumivo {

namespace {

const QString SETUP_HINT = QStringLiteral("\n\nSee README.md for setup instructions.");

// Lines stay short: the panel's labels do not wrap.
QString missing_adb_text(const ToolPlace& place) {
    if (!place.on_path)
        return QStringLiteral("Expected at:\n") + place.in_tools_folder + SETUP_HINT;
    // Linux: a user who started the program from a menu knows no folder a relative place starts from.
    return QStringLiteral("Expected at:\n") + place.full_path +
           QStringLiteral("\nor on PATH: install your distribution's adb package\n"
                          "(Debian: sudo apt install adb).") +
           SETUP_HINT;
}

QString missing_scrcpy_text(const ToolPlace& place) {
    if (!place.on_path)
        return QStringLiteral("Expected at:\n") + place.in_tools_folder + SETUP_HINT;
    // Debian 12 has no scrcpy package: its release archive, or a file of that name on PATH in a folder
    // of the user's own, are the ways that need no root.
    return QStringLiteral("Expected at:\n") + place.full_path +
           QStringLiteral("\n(the contents of scrcpy-linux-x86_64-vX.Y.tar.gz)\n"
                          "or on PATH, as a file named %1\n"
                          "(for example ~/.local/bin/%1).\n"
                          "Ubuntu and Arch Linux have a scrcpy package.")
               .arg(place.file_name) +
           SETUP_HINT;
}

} // namespace

EmptyPanel::EmptyPanel(LumivoController* controller, QWidget* parent)
    : QFrame(parent), controller_(controller) {
    setObjectName(QStringLiteral("emptyFrame"));
    setFrameShape(QFrame::NoFrame); // and no background: the window's shows through
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A tool that turned up while the panel shows must not leave it saying the tool is missing.
    connect(controller_, &LumivoController::tools_changed, this, &EmptyPanel::update_if_shown);
    connect(controller_, &LumivoController::server_state_changed, this, &EmptyPanel::update_if_shown);
}

void EmptyPanel::update_if_shown() {
    if (!isHidden())
        update_content();
}

EmptyPanel::Content EmptyPanel::content() const {
    if (!controller_->adb_path()) {
        const ToolPlace place = controller_->tool_place(BundledTool::adb);
        return {QStringLiteral("\u2699"), QStringLiteral("ADB Not Found"), missing_adb_text(place),
                place.searched ? place.folder : QString()};
    }
    switch (controller_->server_state()) {
    case DeviceMonitor::ServerState::starting_server:
        return {QStringLiteral("\u23F3"), QStringLiteral("Starting ADB\u2026"),
                QStringLiteral("Starting the adb server on port %1.").arg(controller_->server_port())};
    case DeviceMonitor::ServerState::not_responding:
        return {QStringLiteral("\u23F3"), QStringLiteral("ADB Not Responding"),
                QStringLiteral("The adb server on port %1 does not answer.\n"
                               "Lumivo keeps trying and reconnects by itself.")
                    .arg(controller_->server_port())};
    case DeviceMonitor::ServerState::connecting:
    case DeviceMonitor::ServerState::listing:
        break;
    }
    if (!controller_->scrcpy_path()) {
        const ToolPlace place = controller_->tool_place(BundledTool::scrcpy);
        return {QStringLiteral("\U0001F5A5"), QStringLiteral("scrcpy Not Found"), missing_scrcpy_text(place),
                place.searched ? place.folder : QString()};
    }
    return {QStringLiteral("\U0001F4F2"), QStringLiteral("No Devices Connected"),
            QStringLiteral(
                "Connect your Android device via USB and\nenable USB Debugging in Developer Options.")};
}

void EmptyPanel::update_content() {
    const Content now = content();
    // Start-up asks for the panel several times, and so does every Refresh without adb: building the
    // same labels anew would only cost text layout on the UI thread.
    const auto* shown_title = findChild<QLabel*>(QStringLiteral("emptyTitle"));
    const auto* shown_description = findChild<QLabel*>(QStringLiteral("emptyDescription"));
    if (shown_title && shown_title->text() == now.title && shown_description &&
        shown_description->text() == now.description && shown_folder_ == now.folder)
        return;
    shown_folder_ = now.folder;
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto add = [&](QLabel* label) {
        label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label, 0, Qt::AlignHCenter);
    };
    column->addSpacing(60);
    add(style_label(new EmojiLabel(now.icon, QString(), this), QStringLiteral("emptyIcon"), emoji_font(48),
                    TEXT_MUTED));
    column->addSpacing(12);
    add(make_label(this, QStringLiteral("emptyTitle"), now.title, pixel_font(18, true), TEXT_SECONDARY));
    column->addSpacing(8);
    QLabel* description =
        make_label(this, QStringLiteral("emptyDescription"), now.description, pixel_font(13), TEXT_MUTED);
    // A path to copy into a terminal or a file manager.
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    add(description);
    if (!now.folder.isEmpty()) {
        column->addSpacing(12);
        QPushButton* open =
            make_outlined_button(this, QStringLiteral("openFolderButton"), QStringLiteral("Open Folder"),
                                 QSize(110, 32), pixel_font(12));
        open->setToolTip(QStringLiteral("Show %1 in the file manager").arg(now.folder));
        connect(open, &QPushButton::clicked, this, [folder = now.folder] { open_folder(folder); });
        column->addWidget(open, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

} // namespace lumivo
