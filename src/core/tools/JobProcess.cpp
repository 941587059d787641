#include "core/tools/JobProcess.h"

#include "core/tools/LogCategories.h"

namespace lumivo {

std::unique_ptr<JobProcess> JobProcess::start(const ProcessSetup& setup, QObject* parent) {
    qCDebug(mirror_log) << "starting" << setup.arguments;
    try {
        std::unique_ptr<JobProcess> process(start_native(setup, parent));
        qCDebug(mirror_log) << "started, process id" << process->pid();
        process->watch();
        return process;
    } catch (const ProcessStartError& error) {
        qCDebug(mirror_log) << "could not start:" << error.what();
        throw;
    }
}

void JobProcess::deliver(QByteArrayView bytes) {
    lines_.feed(bytes);
    while (std::optional<QString> line = lines_.take_line())
        Q_EMIT line_read(*line);
}

void JobProcess::output_ended() {
    if (output_ended_)
        return;
    output_ended_ = true;
    lines_.finish();
    while (std::optional<QString> line = lines_.take_line())
        Q_EMIT line_read(*line);
    check_exit();
}

} // namespace lumivo
