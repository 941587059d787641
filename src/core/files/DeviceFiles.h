#pragma once

#include "core/concurrency/DeviceQueue.h"
#include "core/files/FileSend.h"
#include "core/files/ScreenCapture.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace lumivo {

// Files to and from many devices at once: sends queue one behind another on each device (one folder
// listing, then the files, so that names chosen never to overwrite stay true), and one screenshot at
// a time per device. Devices have nothing to share and go side by side.
class DeviceFiles : public QObject {
    Q_OBJECT
public:
    explicit DeviceFiles(quint16 port, QObject* parent = nullptr);
    ~DeviceFiles() override;

    void set_timing(const FileSend::Timing& timing) { timing_ = timing; }
    void set_capture_timing(const ScreenCapture::Timing& timing) { capture_timing_ = timing; }
    // Queues a send of `paths` (files and folders) to `serial`'s Download folder.
    void send(const QString& serial, const QStringList& paths);
    // Sends waiting behind the one under way on `serial`.
    int waiting(const QString& serial) const;
    bool is_sending(const QString& serial) const { return queue_.running(serial).has_value(); }
    // A screenshot of `serial` into `path`; false while one is under way on that device.
    bool capture(const QString& serial, const QString& path);
    bool is_capturing(const QString& serial) const { return captures_.contains(serial); }
    // Shutdown: everything ends at once and says nothing more. A file cut short is removed by the
    // device itself; a screenshot cut short leaves no file.
    void stop();

Q_SIGNALS:
    void send_started(const QString& serial, const QStringList& paths);
    void send_progress(const QString& serial, qint64 sent, qint64 total);
    void send_finished(const QString& serial, const lumivo::FileSendResult& result);
    void queue_length_changed(const QString& serial, int waiting);
    void capture_finished(const QString& serial, const lumivo::ScreenshotResult& result);

private:
    void start_next(const QString& serial);

    quint16 port_;
    FileSend::Timing timing_;
    ScreenCapture::Timing capture_timing_;
    DeviceQueue<QStringList, FileSend*> queue_;
    QHash<QString, ScreenCapture*> captures_;
    bool stopped_ = false;
};

} // namespace lumivo
