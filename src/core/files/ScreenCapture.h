#pragma once

#include "core/adb/ServiceConnection.h"

#include <QByteArray>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>

class QTemporaryFile;
class QTimer;

namespace lumivo {

struct AdbHandover;
struct AdbResult;

// How taking a screenshot ended.
struct ScreenshotResult {
    bool success = false;
    QString path;        // the PNG file, when saved
    QString message;     // what went wrong, in adb's or the device's words
    QString explanation; // one plain sentence for the user
    // The picture as decoded, when it is small enough for the clipboard (CLIPBOARD_PIXEL_LIMIT).
    QImage picture;
    bool too_large_to_copy = false; // saved, but not decoded for the clipboard
};

// A device's screen as a PNG file: `exec:screencap -p` through the adb server, streamed into a hidden
// file beside the picture as it comes, never held whole. The stream must start as a PNG, end as one,
// stay under SCREENSHOT_LIMIT_BYTES and decode; then the file takes the name asked for, or " (2)",
// " (3)" … when that is taken: an existing file is never replaced, also when two captures end at once.
// Otherwise (a locked phone's refusal, garbage, a transfer cut short) no file is left behind. It ends
// once, with `finished` (never from within start()); deleting it drops it.
class ScreenCapture : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds stalled{10000}; // nothing arrives
        std::chrono::milliseconds whole{60000};   // the picture is not whole by then
    };
    struct Setup {
        quint16 port = 0;
        QByteArray serial;
        QString path; // the file to write; its folder is made when missing
        Timing timing;
    };

    ScreenCapture(const Setup& setup, QObject* parent);
    ~ScreenCapture() override;
    void start();

Q_SIGNALS:
    void finished(const lumivo::ScreenshotResult& result);

private:
    enum class Stage { opening, picture, finished };
    void on_opened(const AdbHandover& opened);
    void on_refused(const AdbResult& result);
    void take(const QByteArray& received);
    bool open_file();
    void write(const QByteArray& bytes);
    void on_closed();
    void store();
    void stalled();
    void fail(const QString& message, const QString& explanation);
    void fail_to_save(const QString& message);
    void end(ScreenshotResult result);

    Setup setup_;
    ServiceConnection connection_;
    QTimer* timer_;
    QTimer* whole_timer_;
    QTemporaryFile* file_ = nullptr;
    Stage stage_ = Stage::opening;
    QByteArray buffer_; // the picture's first bytes until they are known to be a PNG
    QByteArray tail_;   // the picture's last bytes
    qint64 received_ = 0;
    bool checked_ = false;
};

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::ScreenshotResult)
