/*
 * Runs file sends and screenshots per device, each as a child object that reports back by signals.
 * A send goes through the queue, and its finished handler starts the next one for that serial, so
 * the chain drives itself. Screenshots are not queued: the entry in captures_ marks the device
 * busy until its handler removes it. Once stop() has run, new sends and captures are refused.
 */
#include "core/files/DeviceFiles.h"

namespace lumivo {

DeviceFiles::DeviceFiles(quint16 port, QObject* parent) : QObject(parent), port_(port) {}

DeviceFiles::~DeviceFiles() {
    stop();
}

void DeviceFiles::send(const QString& serial, const QStringList& paths) {
    if (stopped_)
        return;
    if (queue_.add(serial, paths))
        start_next(serial);
    else
        Q_EMIT queue_length_changed(serial, waiting(serial));
}

int DeviceFiles::waiting(const QString& serial) const {
    return queue_.waiting(serial);
}

void DeviceFiles::start_next(const QString& serial) {
    const std::optional<QStringList> paths = queue_.take_next(serial);
    if (!paths)
        return;
    auto* send = new FileSend(port_, serial, *paths, timing_, this);
    queue_.set_running(serial, send);
    connect(send, &FileSend::progress, this,
            [this, serial](qint64 sent, qint64 total) { Q_EMIT send_progress(serial, sent, total); });
    connect(send, &FileSend::finished, this, [this, serial, send](const FileSendResult& result) {
        queue_.finish(serial);
        // The send is still emitting this signal, so it is deleted later, from the event loop.
        send->deleteLater();
        Q_EMIT send_finished(serial, result);
        // A slot on send_finished may have called stop(), and then nothing more may start.
        if (!stopped_)
            start_next(serial);
    });
    Q_EMIT send_started(serial, send->paths());
    Q_EMIT queue_length_changed(serial, waiting(serial));
    send->start();
}

bool DeviceFiles::capture(const QString& serial, const QString& path) {
    if (stopped_ || captures_.contains(serial))
        return false;
    ScreenCapture::Setup setup;
    setup.port = port_;
    setup.serial = serial.toUtf8();
    setup.path = path;
    setup.timing = capture_timing_;
    auto* capture = new ScreenCapture(setup, this);
    // Entered before start(), so the finished handler finds the entry to remove however early it
    // runs.
    captures_.insert(serial, capture);
    connect(capture, &ScreenCapture::finished, this, [this, serial, capture](const ScreenshotResult& result) {
        captures_.remove(serial);
        capture->deleteLater();
        Q_EMIT capture_finished(serial, result);
    });
    capture->start();
    return true;
}

void DeviceFiles::stop() {
    stopped_ = true;
    // Deleted at once, so that no answer already on its way is told.
    const QList<FileSend*> sends = queue_.running_all();
    const QList<ScreenCapture*> captures = captures_.values();
    // The pointers were copied out first, as clearing the containers drops them; the objects are
    // deleted only once neither container refers to them.
    queue_.clear();
    captures_.clear();
    qDeleteAll(sends);
    qDeleteAll(captures);
}

} // namespace lumivo
