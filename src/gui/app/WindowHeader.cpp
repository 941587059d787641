#include "gui/app/WindowHeader.h"

#include "core/controller/LumivoController.h"
#include "core/update/Version.h"
#include "gui/app/StatusBadge.h"
#include "gui/theme/Buttons.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Shortcuts.h"
#include "gui/theme/Theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumivo {

namespace {

const QString REFRESH_TEXT = QStringLiteral("\u27F3  Refresh");

// What was found where, or where it was looked for: the badge alone says only yes or no. Escaped, a
// path shows as written whatever it holds.
QString badge_tooltip(const QString& tool, const std::optional<QString>& path, const ToolPlace& place) {
    QString text;
    if (path && !path->isEmpty())
        text = QStringLiteral("%1 found at %2").arg(tool, *path);
    else if (!place.searched)
        text = QStringLiteral("%1 not looked for: Lumivo knows no place for it on this system").arg(tool);
    else if (place.on_path)
        text = QStringLiteral("%1 not found at %2, nor as %3 on PATH")
                   .arg(tool, place.full_path, place.file_name);
    else
        text = QStringLiteral("%1 not found at %2").arg(tool, place.full_path);
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

WindowHeader::WindowHeader(LumivoController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build_title_row();
    column->addSpacing(12);
    build_status_row();
    connect(controller_, &LumivoController::tools_changed, this, &WindowHeader::update_badges);
    connect(controller_, &LumivoController::server_answered, this, [this] { set_refresh_busy(false); });
}

void WindowHeader::build_title_row() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(make_label(this, QStringLiteral("titleLabel"), WINDOW_TITLE, pixel_font(26, true, true),
                              TEXT_PRIMARY),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
    QPushButton* refresh = make_outlined_button(this, QStringLiteral("refreshButton"), REFRESH_TEXT,
                                                QSize(90, 32), pixel_font(12));
    refresh_button_ = refresh;
    connect(refresh, &QPushButton::clicked, this, &WindowHeader::start_refresh);
    // The keys work wherever the focus is in the window, as they do in a browser or a file manager.
    auto* action = new QAction(QStringLiteral("Refresh"), this);
    action->setObjectName(QStringLiteral("refreshAction"));
    action->setShortcuts(REFRESH_KEYS);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, &WindowHeader::start_refresh);
    refresh->setToolTip(QStringLiteral("Look for devices and tools again (%1)").arg(keys_text(REFRESH_KEYS)));
    row->addWidget(refresh, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void WindowHeader::build_status_row() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    adb_badge_ = new StatusBadge(this, QStringLiteral("ADB"), TEXT_MUTED);
    adb_badge_->setObjectName(QStringLiteral("adbBadge"));
    row->addWidget(adb_badge_, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    scrcpy_badge_ = new StatusBadge(this, QStringLiteral("scrcpy"), TEXT_MUTED);
    scrcpy_badge_->setObjectName(QStringLiteral("scrcpyBadge"));
    row->addWidget(scrcpy_badge_, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    row->addStretch(1);
    // In this row, which has room to spare: beside the title and Refresh it would cover the title in
    // the narrowest window. Short; its name and tooltip say the rest.
    QPushButton* wifi = make_outlined_button(this, QStringLiteral("addWifiButton"), QStringLiteral("+ Wi-Fi"),
                                             QSize(64, 22), pixel_font(11));
    const QString wifi_name =
        QStringLiteral("Add Wi-Fi Device\u2026 (%1)").arg(keys_text({ADD_WIFI_DEVICE_KEY}));
    wifi->setAccessibleName(wifi_name);
    wifi->setToolTip(wifi_name);
    connect(wifi, &QPushButton::clicked, this, &WindowHeader::add_wifi_clicked);
    row->addWidget(wifi, 0, Qt::AlignVCenter);
    row->addSpacing(16);
    row->addWidget(make_label(this, QStringLiteral("versionLabel"), QStringLiteral("v") + VERSION,
                              pixel_font(11), TEXT_MUTED),
                   0, Qt::AlignVCenter);
    row->addSpacing(16);
    count_label_ =
        make_label(this, QStringLiteral("deviceCountLabel"), QString(), pixel_font(12), TEXT_MUTED);
    row->addWidget(count_label_, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    update_badges();
}

void WindowHeader::update_badges() {
    const auto& adb_path = controller_->adb_path();
    const auto& scrcpy_path = controller_->scrcpy_path();
    const bool adb = adb_path && !adb_path->isEmpty();
    const bool scrcpy = scrcpy_path && !scrcpy_path->isEmpty();
    adb_badge_->update_status(adb ? QStringLiteral("ADB \u2713") : QStringLiteral("ADB \u2717"),
                              adb ? ACCENT : RED);
    scrcpy_badge_->update_status(scrcpy ? QStringLiteral("scrcpy \u2713") : QStringLiteral("scrcpy \u2717"),
                                 scrcpy ? ACCENT : RED);
    adb_badge_->setToolTip(
        badge_tooltip(QStringLiteral("adb"), adb_path, controller_->tool_place(BundledTool::adb)));
    scrcpy_badge_->setToolTip(
        badge_tooltip(QStringLiteral("scrcpy"), scrcpy_path, controller_->tool_place(BundledTool::scrcpy)));
}

void WindowHeader::start_refresh() {
    // A press while busy still refreshes: a tool put in place meanwhile is looked for at once.
    set_refresh_busy(true);
    Q_EMIT refresh_clicked();
}

void WindowHeader::set_refresh_busy(bool busy) {
    if (busy == refresh_busy_)
        return;
    refresh_busy_ = busy;
    // The same button, the same size: only its words and the pointer say that it is at work. It stays
    // enabled, so that it keeps the keyboard focus it may have.
    refresh_button_->setText(busy ? QStringLiteral("Refreshing\u2026") : REFRESH_TEXT);
    refresh_button_->setCursor(busy ? Qt::BusyCursor : Qt::PointingHandCursor);
}

void WindowHeader::show_count(int count) {
    if (count == 0) {
        count_label_->setText(QString());
        return;
    }
    count_label_->setText(count == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(count));
    set_text_color(count_label_, ACCENT);
}

} // namespace lumivo
