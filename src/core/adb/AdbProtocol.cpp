#include "core/adb/AdbProtocol.h"

namespace lumivo {

namespace {

constexpr qsizetype STATUS_BYTES = 4;
constexpr qsizetype LENGTH_BYTES = 4;

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QString printable_prefix(QByteArrayView bytes) {
    QString shown;
    for (char c : bytes.first(std::min<qsizetype>(bytes.size(), 4)))
        shown += (c >= 0x20 && c < 0x7F)
                     ? QString(QLatin1Char(c))
                     : QStringLiteral("\\x%1").arg(static_cast<uchar>(c), 2, 16, QLatin1Char('0'));
    return shown;
}

// A length-prefixed block starting at `offset`: its payload, or why there is none yet.
FrameRead read_block(QByteArrayView buffer, qsizetype offset) {
    FrameRead read;
    if (buffer.size() < offset + LENGTH_BYTES)
        return read;
    const std::optional<int> length = parse_hex_length(buffer.sliced(offset, LENGTH_BYTES));
    if (!length) {
        read.progress = ReadProgress::malformed;
        read.error = QStringLiteral("a length that is not four hex digits (\"%1\")")
                         .arg(printable_prefix(buffer.sliced(offset)));
        return read;
    }
    const qsizetype end = offset + LENGTH_BYTES + *length;
    if (buffer.size() < end)
        return read;
    read.progress = ReadProgress::complete;
    read.payload = buffer.sliced(offset + LENGTH_BYTES, *length).toByteArray();
    read.consumed = end;
    return read;
}

} // namespace

std::optional<QByteArray> encode_request(QByteArrayView service) {
    if (service.size() > ADB_REQUEST_LIMIT_BYTES)
        return std::nullopt;
    return QByteArray::number(service.size(), 16).rightJustified(LENGTH_BYTES, '0') + service.toByteArray();
}

std::optional<int> parse_hex_length(QByteArrayView four) {
    if (four.size() != LENGTH_BYTES)
        return std::nullopt;
    int value = 0;
    for (char c : four) {
        const int digit = hex_value(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

StatusRead read_status(QByteArrayView buffer) {
    StatusRead read;
    if (buffer.size() < STATUS_BYTES)
        return read;
    const QByteArrayView status = buffer.first(STATUS_BYTES);
    if (status == "OKAY") {
        read.progress = ReadProgress::complete;
        read.okay = true;
        read.consumed = STATUS_BYTES;
        return read;
    }
    if (status != "FAIL") {
        read.progress = ReadProgress::malformed;
        read.error =
            QStringLiteral("an answer that is neither OKAY nor FAIL (\"%1\")").arg(printable_prefix(status));
        return read;
    }
    const FrameRead message = read_block(buffer, STATUS_BYTES);
    read.progress = message.progress;
    read.error = message.error;
    if (message.progress == ReadProgress::complete) {
        read.message = decode_fail_message(message.payload);
        read.consumed = message.consumed;
    }
    return read;
}

FrameRead read_frame(QByteArrayView buffer) {
    return read_block(buffer, 0);
}

QString decode_fail_message(QByteArrayView message) {
    return QString::fromUtf8(message);
}

} // namespace lumivo
