#include "core/adb/ShellV2Reader.h"

namespace lumivo {

namespace {

enum PacketId : unsigned char {
    STDIN = 0,
    STDOUT = 1,
    STDERR = 2,
    EXIT = 3,
    CLOSE_STDIN = 4,
    WINDOW_SIZE = 5
};
constexpr qsizetype HEADER_BYTES = 5;

quint32 little_endian_length(QByteArrayView header) {
    quint32 value = 0;
    for (int i = 4; i >= 1; --i)
        value = (value << 8) | static_cast<uchar>(header[i]);
    return value;
}

} // namespace

bool ShellV2Reader::feed(QByteArrayView bytes) {
    if (failed())
        return false;
    pending_.append(bytes.data(), bytes.size());
    return take_packets();
}

bool ShellV2Reader::take_packets() {
    qsizetype at = 0;
    while (pending_.size() - at >= HEADER_BYTES) {
        const QByteArrayView header(pending_.constData() + at, HEADER_BYTES);
        const auto id = static_cast<uchar>(header[0]);
        const quint32 length = little_endian_length(header);
        if (id > WINDOW_SIZE) {
            error_ = QStringLiteral("a shell packet of unknown kind %1").arg(id);
            return false;
        }
        // Checked before waiting for the data, so that a bogus length cannot make us hold gigabytes.
        if (length > static_cast<quint32>(output_limit_)) {
            error_ = QStringLiteral("a shell packet of %1 bytes").arg(length);
            return false;
        }
        if (pending_.size() - at - HEADER_BYTES < static_cast<qsizetype>(length))
            break;
        const QByteArrayView data(pending_.constData() + at + HEADER_BYTES, length);
        if (id == STDOUT) {
            if (stdout_.size() + data.size() > output_limit_) {
                error_ = QStringLiteral("more output than any answer holds");
                return false;
            }
            stdout_.append(data.data(), data.size());
        } else if (id == EXIT && !data.isEmpty()) {
            exit_status_ = static_cast<uchar>(data[0]);
        }
        at += HEADER_BYTES + length;
    }
    pending_.remove(0, at);
    return true;
}

} // namespace lumivo
