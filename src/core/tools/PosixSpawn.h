#pragma once

#include "core/tools/ProcessSetup.h"

#include <QByteArray>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace lumivo {

// What a child started by spawn_child() gets.
struct SpawnRequest {
    std::vector<QByteArray> argv;                       // argv[0] is the program
    std::optional<std::vector<QByteArray>> environment; // "NAME=value" entries; none: our own environment
    bool search_path = false;                           // look a bare program name up in PATH
    int standard_output = -1;                           // becomes the child's descriptor 1
    int standard_error = -1;                            // becomes the child's descriptor 2
    bool new_process_group = false;                     // the child leads a process group of its own
};

// The child's process id, or the error number that says why it could not be started.
struct SpawnResult {
    pid_t pid = -1;
    int error = 0;
};

// The one way this program starts a child on macOS and Linux, through posix_spawn (no shell, no fork of
// our threaded process). The child gets:
// - descriptor 0: ours, when we have one that was meant to be inherited (not close-on-exec); the
//   program never writes to it;
// - descriptors 1 and 2: the request's;
// - no other descriptor of ours, not even one a library opened without close-on-exec;
// - an empty signal mask and the default action for every signal that can be caught: the mask of
//   the thread that starts it and the signals we ignore would otherwise survive exec.
// Children keep our process group unless the request asks for a new one.
SpawnResult spawn_child(const SpawnRequest& request);

// A request for the setup's program, arguments and environment, in the system's encoding; the
// descriptors and the process group are for the caller to fill in.
SpawnRequest spawn_request(const ProcessSetup& setup);

} // namespace lumivo
