#include "tools/CreationFlags.h"

#include "tools/Host.h"

namespace lumivo {

std::uint32_t _creation_flags() {
    return host().is_windows() ? CREATE_NO_WINDOW_FLAG : 0;
}

} // namespace lumivo
