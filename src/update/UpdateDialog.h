#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace lumivo {

// Offers a newer version: the endpoint's note, the current and the latest version, and a button
// that opens the download page. Built and shown by its constructor, modal over the whole program,
// centred on the screen; it deletes itself when closed.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    // Hands a link to the system (the default browser). Tests pass their own.
    using UrlOpener = std::function<void(const QUrl&)>;

    static constexpr QSize SIZE{400, 200};

    UpdateDialog(QWidget* parent, const nlohmann::json& metadata, UrlOpener url_opener = open_in_browser);

    // Opens `url` without waiting to learn whether a browser started, then closes the dialog.
    void _open_url(const QUrl& url);

    // Top-left corner that centres a `dialog` on a screen, each coordinate rounded down.
    static QPoint centered_position(const QRect& screen, QSize dialog);

    // The download link worth a button: a non-empty `url` text that is a web address (http or https).
    // Anything else (file:, an app's own scheme, not a text) gets no button, so that an answer from
    // the endpoint can only ever open a web page.
    static std::optional<QUrl> download_url(const nlohmann::json& metadata);

    static void open_in_browser(const QUrl& url);

    QLabel* icon_label = nullptr;
    QLabel* note_label = nullptr;
    QLabel* version_label = nullptr;
    QPushButton* download_button = nullptr; // only when there is a link to open
    QPushButton* later_button = nullptr;

private:
    QWidget* build_button_row(const std::optional<QUrl>& url);
    void place_on_screen();

    UrlOpener url_opener_;
};

} // namespace lumivo
