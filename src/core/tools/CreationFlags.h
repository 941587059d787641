#pragma once

#include <cstdint>

namespace lumivo {

// CREATE_NO_WINDOW: adb and scrcpy are console programs and would each open a console window.
inline constexpr std::uint32_t CREATE_NO_WINDOW_FLAG = 0x08000000;

// The process-creation flags for every child process, asked afresh at each start.
std::uint32_t _creation_flags();

} // namespace lumivo
