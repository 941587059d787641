#pragma once

#include <cstddef>
#include <cstdint>

namespace lumivo::fuzz {

// Reads `data` as an archive (an APK or a bundle): its end records and central directory, each entry
// read back within a bound, and an APK stored inside opened in place. Crashes, hangs or unbounded memory
// are the faults it looks for; it checks the reader's own promises too (no more entries than the limit,
// no entry longer than the directory says).
void zip_archive(const std::uint8_t* data, std::size_t size);

} // namespace lumivo::fuzz
