#include "tools/MirrorProcess.h"

namespace lumivo {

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
