#pragma once

#include <mutex>

namespace lumivo {

// Held around every start of a child process on Windows. CreateProcess with bInheritHandles hands
// the child every inheritable handle of ours, and both start paths make one for a moment: QProcess
// its child-side pipe ends, MirrorProcess the write end of the mirror's output. A start on another
// thread in that moment would keep that pipe open for as long as its child (and what that child
// started) lives, so the starts take turns.
std::mutex& child_start_lock();

} // namespace lumivo
