#pragma once

#include <QDialog>
#include <QSize>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace lumivo {

// Offers a newer version: the endpoint's note ("updateNote"), the current and the latest version
// ("updateVersions"), and a button that opens the download page ("downloadButton", only when there is
// a link to open) beside "laterButton". Built and shown by its constructor, modal over the whole
// program, centred on the screen; it deletes itself when closed.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    // Hands a link to the system (the default browser). Tests pass their own.
    using UrlOpener = std::function<void(const QUrl&)>;

    static constexpr QSize SIZE{400, 200};

    UpdateDialog(QWidget* parent, const nlohmann::json& metadata, UrlOpener url_opener = open_in_browser);

    // Opens `url` without waiting to learn whether a browser started, then closes the dialog.
    void open_url(const QUrl& url);

    // The download link worth a button: a non-empty `url` text that is a web address (http or https).
    // Anything else (file:, an app's own scheme, not a text) gets no button, so that an answer from
    // the endpoint can only ever open a web page.
    static std::optional<QUrl> download_url(const nlohmann::json& metadata);

    static void open_in_browser(const QUrl& url);

private:
    QWidget* build_button_row(const std::optional<QUrl>& url);

    UrlOpener url_opener_;
};

} // namespace lumivo
