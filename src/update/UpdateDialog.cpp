#include "update/UpdateDialog.h"

#include "theme/Palette.h"
#include "theme/Theme.h"
#include "update/Version.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace lumivo {

namespace {

const QString DEFAULT_NOTE = QStringLiteral("A new version is available.");

QString text_of(const nlohmann::json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// A value that is not a text counts as absent.
std::optional<QString> text_field(const nlohmann::json& metadata, const char* key) {
    if (!metadata.is_object())
        return std::nullopt;
    const auto it = metadata.find(key);
    if (it == metadata.end() || !it->is_string())
        return std::nullopt;
    return text_of(*it);
}

// The latest version exactly as received; a value of another type is shown as its JSON text.
QString latest_text(const nlohmann::json& metadata) {
    if (!metadata.is_object())
        return {};
    const auto it = metadata.find("latest");
    if (it == metadata.end())
        return {};
    if (it->is_string())
        return text_of(*it);
    return QString::fromStdString(it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Lines longer than `width` wrap; a shorter text keeps its own width. A word-wrapped label left to
// the layout takes a width of Qt's guessing and may lose its last lines in the fixed-size dialog,
// so its size is settled here.
void wrap_at(QLabel* label, int width) {
    label->setWordWrap(true);
    const QRect needed = label->fontMetrics().boundingRect(
        QRect(0, 0, width, QWIDGETSIZE_MAX), Qt::TextWordWrap | Qt::AlignHCenter, label->text());
    const int text_width = qMin(needed.width(), width);
    label->setFixedSize(text_width, label->heightForWidth(text_width));
}

int floor_half(int value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

QLabel* add_label(QDialog* dialog, QVBoxLayout* column, const QString& text, const QFont& font,
                  const QString& name) {
    auto* label = new QLabel(dialog);
    label->setObjectName(name);
    set_plain_text(label, text);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    return label;
}

} // namespace

UpdateDialog::UpdateDialog(QWidget* parent, const nlohmann::json& metadata, UrlOpener url_opener)
    : QDialog(parent), url_opener_(std::move(url_opener)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Update Available"));
    setFixedSize(SIZE);
    setWindowModality(Qt::ApplicationModal);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qcolor(BG_DARK));
    setPalette(pal);
    setAutoFillBackground(true);

    const QString note = text_field(metadata, "note").value_or(DEFAULT_NOTE);
    const std::optional<QUrl> url = download_url(metadata);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addSpacing(20);
    icon_label =
        add_label(this, column, QStringLiteral("\U0001F504"), emoji_font(36), QStringLiteral("updateIcon"));
    column->addSpacing(10);

    note_label = add_label(this, column, note, pixel_font(14), QStringLiteral("updateNote"));
    note_label->setStyleSheet(text_color_css(TEXT_PRIMARY));
    wrap_at(note_label, 350);
    column->addSpacing(5);

    version_label = add_label(
        this, column, QStringLiteral("Current: %1  \u2192  Latest: %2").arg(VERSION, latest_text(metadata)),
        pixel_font(12), QStringLiteral("updateVersions"));
    version_label->setStyleSheet(text_color_css(TEXT_SECONDARY));
    column->addSpacing(15);

    column->addWidget(build_button_row(url), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addStretch(1);

    place_on_screen();
    show();
}

QWidget* UpdateDialog::build_button_row(const std::optional<QUrl>& url) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("buttonRow"));
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);

    if (url) {
        download_button = new QPushButton(QStringLiteral("Download Update"), row);
        download_button->setObjectName(QStringLiteral("downloadButton"));
        download_button->setFixedSize(140, 36);
        download_button->setFont(pixel_font(13, true));
        download_button->setCursor(Qt::PointingHandCursor);
        download_button->setStyleSheet(QStringLiteral("#downloadButton { background-color: %1; color: %2;"
                                                      " border: none; border-radius: 6px; }"
                                                      "#downloadButton:hover { background-color: %3; }")
                                           .arg(ACCENT, BG_DARK, ACCENT_DIM));
        connect(download_button, &QPushButton::clicked, this, [this, link = *url] { _open_url(link); });
        buttons->addWidget(download_button);
        buttons->addSpacing(10);
    }

    later_button = new QPushButton(QStringLiteral("Later"), row);
    later_button->setObjectName(QStringLiteral("laterButton"));
    later_button->setFixedSize(100, 36);
    later_button->setFont(pixel_font(13));
    later_button->setCursor(Qt::PointingHandCursor);
    later_button->setStyleSheet(QStringLiteral("#laterButton { background-color: transparent; color: %1;"
                                               " border: 1px solid %2; border-radius: 6px; }"
                                               "#laterButton:hover { background-color: %3; }")
                                    .arg(TEXT_SECONDARY, BORDER, BG_CARD_HOVER));
    connect(later_button, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(later_button);
    return row;
}

void UpdateDialog::place_on_screen() {
    // Finish the layout first, so that the size shown is the final one when the dialog is placed.
    layout()->activate();
    QScreen* screen = parentWidget() ? parentWidget()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Placed before it is shown, so that Qt does not centre it on the main window instead.
    move(centered_position(screen->geometry(), SIZE));
}

void UpdateDialog::_open_url(const QUrl& url) {
    if (url_opener_)
        url_opener_(url);
    close();
}

QPoint UpdateDialog::centered_position(const QRect& screen, QSize dialog) {
    return {screen.x() + floor_half(screen.width() - dialog.width()),
            screen.y() + floor_half(screen.height() - dialog.height())};
}

std::optional<QUrl> UpdateDialog::download_url(const nlohmann::json& metadata) {
    const std::optional<QString> text = text_field(metadata, "url");
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

void UpdateDialog::open_in_browser(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace lumivo
