#include "gui/update/UpdateDialog.h"

#include "core/update/Version.h"
#include "gui/theme/Buttons.h"
#include "gui/theme/DialogPlacement.h"
#include "gui/theme/Palette.h"
#include "gui/theme/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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

QLabel* add_label(QVBoxLayout* column, QLabel* label) {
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

    const QString note = text_field(metadata, "note").value_or(DEFAULT_NOTE);
    const std::optional<QUrl> url = download_url(metadata);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addSpacing(20);
    // The glyph keeps the default text colour.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("updateIcon"));
    set_plain_text(icon, QStringLiteral("\U0001F504"));
    icon->setFont(emoji_font(36));
    add_label(column, icon);
    column->addSpacing(10);

    wrap_at(
        add_label(column, make_label(this, QStringLiteral("updateNote"), note, pixel_font(14), TEXT_PRIMARY)),
        350);
    column->addSpacing(5);

    add_label(
        column,
        make_label(this, QStringLiteral("updateVersions"),
                   QStringLiteral("Current: %1  \u2192  Latest: %2").arg(VERSION, latest_text(metadata)),
                   pixel_font(12), TEXT_SECONDARY));
    column->addSpacing(15);

    column->addWidget(build_button_row(url), 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addStretch(1);

    // Placed before it is shown, so that Qt does not centre it on the main window instead.
    place_in_screen_centre(this);
    show();
}

QWidget* UpdateDialog::build_button_row(const std::optional<QUrl>& url) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("buttonRow"));
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);

    if (url) {
        QPushButton* download =
            make_filled_button(row, QStringLiteral("downloadButton"), QStringLiteral("Download Update"),
                               QSize(140, 36), pixel_font(13, true), ACCENT, ACCENT_DIM, BG_DARK);
        connect(download, &QPushButton::clicked, this, [this, link = *url] { open_url(link); });
        buttons->addWidget(download);
        buttons->addSpacing(10);
    }

    QPushButton* later = make_outlined_button(row, QStringLiteral("laterButton"), QStringLiteral("Later"),
                                              QSize(100, 36), pixel_font(13));
    connect(later, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(later);
    return row;
}

void UpdateDialog::open_url(const QUrl& url) {
    if (url_opener_)
        url_opener_(url);
    close();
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
