/*
 * Gives child processes the no-window flag on Windows, zero elsewhere.
 */
#include "core/tools/CreationFlags.h"

#include "core/tools/Host.h"

namespace lumivo {

std::uint32_t _creation_flags() {
    return host().is_windows() ? CREATE_NO_WINDOW_FLAG : 0;
}

} // namespace lumivo
