#include "AdbStreamFuzz.h"

#include "core/adb/AdbProtocol.h"
#include "core/adb/ShellV2Reader.h"
#include "core/devices/AdbParsers.h"
#include "core/devices/DisplayText.h"
#include "core/wifi/WifiParsers.h"

#include <cstdlib>

namespace lumivo::fuzz {

namespace {

void check(bool promise) {
    if (!promise)
        std::abort();
}

void read_list_stream(QByteArrayView stream) {
    QByteArray buffer;
    bool okay = false;
    // Fed as a socket would deliver it: in pieces of 1 to 64 bytes, the sizes taken from the stream.
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype piece = 1 + static_cast<uchar>(stream[at]) % 64;
        buffer.append(stream.sliced(at, std::min(piece, stream.size() - at)));
        at += piece;
        if (!okay) {
            const StatusRead status = read_status(buffer);
            if (status.progress == ReadProgress::malformed)
                return;
            if (status.progress == ReadProgress::incomplete)
                continue;
            check(status.consumed <= buffer.size());
            buffer.remove(0, status.consumed);
            if (!status.okay)
                return;
            okay = true;
        }
        for (;;) {
            const FrameRead frame = read_frame(buffer);
            if (frame.progress != ReadProgress::complete) {
                if (frame.progress == ReadProgress::malformed)
                    return;
                break;
            }
            check(frame.consumed <= buffer.size() && frame.payload.size() <= 0xFFFF);
            buffer.remove(0, frame.consumed);
            for (const DeviceRecord& record : parse_device_lines(frame.payload)) {
                check(!record.serial().isEmpty());
                for (const QString& value : record.text())
                    check(one_line_for_display(value).size() <= DISPLAY_TEXT_LIMIT);
            }
        }
    }
}

void read_shell_stream(QByteArrayView stream) {
    ShellV2Reader reader(4096);
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype piece = 1 + static_cast<uchar>(stream[at]) % 17;
        if (!reader.feed(stream.sliced(at, std::min(piece, stream.size() - at))))
            break;
        at += piece;
    }
    check(reader.standard_output().size() <= 4096);
}

// What the server says of phones on the network: its mDNS list, a pairing's answer, a connect's text.
void read_network_answers(QByteArrayView stream) {
    for (const NearbyService& service : parse_mdns_services(stream)) {
        check(!service.instance.isEmpty() && service.address.port > 0);
        check(one_line_for_display(service.instance).size() <= DISPLAY_TEXT_LIMIT);
    }
    const PairAnswer pair = read_pair_answer(stream);
    check(pair.text.size() <= DISPLAY_TEXT_LIMIT);
    check(pair.guid.isEmpty() || pair.outcome == PairAnswer::Outcome::paired);
    check(read_connect_answer(stream, QStringLiteral("10.0.0.5:5555")).text.size() <= 2 * DISPLAY_TEXT_LIMIT);
    disconnect_refusal(stream);
    offline_wifi_serials(parse_device_listing(stream));
}

} // namespace

void adb_stream(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView stream(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    read_list_stream(stream);
    read_shell_stream(stream);
    parse_device_lines(stream);
    read_network_answers(stream);
}

} // namespace lumivo::fuzz
