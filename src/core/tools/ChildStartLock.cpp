#include "core/tools/ChildStartLock.h"

namespace lumivo {

std::mutex& child_start_lock() {
    // Never destroyed: a detached worker may still start a child while the program exits.
    static auto* lock = new std::mutex;
    return *lock;
}

} // namespace lumivo
