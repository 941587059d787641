#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QSaveFile;
class QTcpSocket;
class QTimer;

namespace lumivo {

class AdbExchange;
struct AdbHandover;
struct AdbResult;

// How taking a screenshot ended.
struct ScreenshotResult {
    bool success = false;
    QString path;        // the PNG file, when saved
    QString message;     // what went wrong, in adb's or the device's words
    QString explanation; // one plain sentence for the user
};

// A device's screen as a PNG file: `exec:screencap -p` through the adb server, streamed into the file
// as it comes, never held whole. The stream must start as a PNG and end as one, and stay under
// SCREENSHOT_LIMIT_BYTES; otherwise (a locked phone's refusal, garbage, a transfer cut short) no file
// is left behind. It ends once, with `finished` (never from within start()); deleting it drops it.
class ScreenCapture : public QObject {
    Q_OBJECT
public:
    struct Setup {
        quint16 port = 0;
        QByteArray serial;
        QString path;                             // the file to write; its folder is made when missing
        std::chrono::milliseconds stalled{15000}; // nothing arrives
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
    void on_closed();
    void stalled();
    void fail(const QString& message, const QString& explanation);
    void end(ScreenshotResult result);

    Setup setup_;
    QPointer<AdbExchange> exchange_; // while the service opens
    QTcpSocket* socket_ = nullptr;   // once it is open
    QTimer* timer_;
    QSaveFile* file_ = nullptr;
    Stage stage_ = Stage::opening;
    QByteArray buffer_; // the picture's first bytes until they are known to be a PNG
    QByteArray tail_;   // the picture's last bytes
    qint64 received_ = 0;
    bool checked_ = false;
};

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::ScreenshotResult)
