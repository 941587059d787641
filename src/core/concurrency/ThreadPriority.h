#pragma once

#include <functional>

namespace lumivo {

// Background threads yield to the window: the UI thread should never wait for a core while a
// worker parses, polls or reads. Child processes are another matter: adb's server, which the first
// adb run may start, carries the mirror's video, and scrcpy is the mirror itself; neither may run
// below normal priority.

// Lowers the calling thread's priority below the UI thread's, for the rest of its life.
// (Linux: a higher nice value for this thread; macOS: a lower scheduling priority; Windows:
// THREAD_PRIORITY_BELOW_NORMAL.) Child processes must therefore start through run_at_normal_priority().
void lower_current_thread_priority();

// Whether the calling thread runs below the priority that the process's main thread has.
bool current_thread_priority_is_lowered();

// Runs `fn` at the process's normal priority and returns once it has run: a lowered caller has it run
// on a thread kept at normal priority for that purpose, any other caller runs it at once. Child
// processes start through it: on Linux a new process takes the nice value of the thread that starts
// it, and an unprivileged process can never lower its nice value again, so a child started from a
// lowered thread would run lowered for good. (macOS shares that start path and pays a thread switch
// per start; Windows never hands a thread's priority on to a process, so its start paths skip it.)
void run_at_normal_priority(const std::function<void()>& fn);

// Starts the thread that run_at_normal_priority() hands work to, if it does not run yet. Called
// from a thread at normal priority (the first start of a worker does it), since a thread takes the
// priority of the thread that creates it.
void prepare_normal_priority_runner();

} // namespace lumivo
