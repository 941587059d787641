#include "core/tools/MirrorProcess.h"

#include "core/tools/LogCategories.h"

namespace lumivo {

std::shared_ptr<MirrorProcess> MirrorProcess::start(const QStringList& arguments,
                                                    const Environment& environment,
                                                    std::uint32_t creation_flags) {
    qCDebug(mirror_log) << "starting" << arguments;
    try {
        std::shared_ptr<MirrorProcess> process = start_native(arguments, environment, creation_flags);
        qCDebug(mirror_log) << "started, process id" << process->pid();
        return process;
    } catch (const ProcessStartError& error) {
        qCDebug(mirror_log) << "could not start:" << error.what();
        throw;
    }
}

std::optional<QString> MirrorProcess::read_line() {
    char buffer[4096];
    while (!lines_.has_line() && !output_ended_) {
        const std::int64_t n = read_some(buffer, sizeof buffer);
        if (n > 0) {
            lines_.feed(QByteArrayView(buffer, static_cast<qsizetype>(n)));
        } else {
            lines_.finish();
            output_ended_ = true;
        }
    }
    return lines_.take_line();
}

void MirrorProcess::terminate() {
    request_termination();
}

} // namespace lumivo
