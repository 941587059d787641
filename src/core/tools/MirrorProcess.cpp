#include "core/tools/MirrorProcess.h"

#include "core/tools/LogCategories.h"

namespace lumivo {

std::unique_ptr<MirrorProcess> MirrorProcess::start(const QStringList& arguments,
                                                    const Environment& environment,
                                                    std::uint32_t creation_flags, QObject* parent) {
    qCDebug(mirror_log) << "starting" << arguments;
    try {
        std::unique_ptr<MirrorProcess> process(start_native(arguments, environment, creation_flags, parent));
        qCDebug(mirror_log) << "started, process id" << process->pid();
        process->watch();
        return process;
    } catch (const ProcessStartError& error) {
        qCDebug(mirror_log) << "could not start:" << error.what();
        throw;
    }
}

void MirrorProcess::deliver(QByteArrayView bytes) {
    lines_.feed(bytes);
    while (std::optional<QString> line = lines_.take_line())
        Q_EMIT line_read(*line);
}

void MirrorProcess::output_ended() {
    if (output_ended_)
        return;
    output_ended_ = true;
    lines_.finish();
    while (std::optional<QString> line = lines_.take_line())
        Q_EMIT line_read(*line);
    check_exit();
}

} // namespace lumivo
