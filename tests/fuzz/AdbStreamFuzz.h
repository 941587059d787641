#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivo::fuzz {

// Reads `data` as whatever a peer on the adb server's port might send: a status, the frames of a
// device list (each parsed into records, their text made fit for display), a device shell's v2
// packets in pieces whose sizes also come from the input, and the server's answers about phones on
// the network (its mDNS list, a pairing's answer). Crashes, hangs or unbounded memory are the
// faults it looks for; it checks the readers' own promises too (nothing consumed past the input).
void adb_stream(const std::uint8_t* data, std::size_t size);

} // namespace lumivo::fuzz
