#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lumivo {

// The adb server's wire format, as pure functions over bytes: a request is four lower-case hex digits
// of length and the text; an answer starts with "OKAY", or with "FAIL" and a length-prefixed message;
// host services then send a length-prefixed payload, and a device's shell sends its output until it
// closes the connection.

// Nothing the server sends us is ever near this large (a listing of a hundred devices is a few
// kilobytes); a peer that sends more is not an adb server answering, and we stop reading.
inline constexpr qsizetype ADB_REPLY_LIMIT_BYTES = 1024 * 1024;
// The longest request that four hex digits can announce.
inline constexpr qsizetype ADB_REQUEST_LIMIT_BYTES = 0xFFFF;

// The request on the wire, or no value when it is too long to be announced.
std::optional<QByteArray> encode_request(QByteArrayView service);

// Four hex digits (either case, as adb itself accepts) as a number; no value for anything else.
std::optional<int> parse_hex_length(QByteArrayView four);

// How far a reader got with the bytes received so far.
enum class ReadProgress {
    incomplete, // more bytes are needed
    complete,   // done: `consumed` bytes were used
    malformed,  // the bytes cannot be what a server sends; `error` says why
};

// The status that starts every answer.
struct StatusRead {
    ReadProgress progress = ReadProgress::incomplete;
    bool okay = false;      // OKAY rather than FAIL
    QString message;        // FAIL's message
    qsizetype consumed = 0; // bytes of the buffer used
    QString error;          // why the bytes are malformed
};
StatusRead read_status(QByteArrayView buffer);

// One length-prefixed payload (a listing, a version, a list of features).
struct FrameRead {
    ReadProgress progress = ReadProgress::incomplete;
    QByteArray payload;
    qsizetype consumed = 0;
    QString error;
};
FrameRead read_frame(QByteArrayView buffer);

// FAIL's message as text: the server writes UTF-8; anything else is shown with replacement marks.
QString decode_fail_message(QByteArrayView message);

} // namespace lumivo
