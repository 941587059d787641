#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivo::fuzz {

// Reads `data` as an APK's compiled manifest. Crashes, hangs or unbounded memory are the faults it
// looks for; it checks the reader's own promises too (what it accepts names a valid package).
void binary_manifest(const std::uint8_t* data, std::size_t size);

} // namespace lumivo::fuzz
