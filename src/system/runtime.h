#pragma once
// The asynchronous runtime: a small pool of worker threads, started when the
// first task is spawned. Thread-safe; callable from any thread.
//
// Workers are never joined: the program ends its process while tasks may
// still run (a probe waiting for its server), so a task may be cut off at any
// point, and whatever a task uses must stay alive until the process ends.

#include <functional>

namespace orva::system {

// Queues `task` on a worker thread and returns at once; it never blocks the
// caller. Tasks run concurrently, in no guaranteed order. A task that throws
// is dropped with one line on the standard error stream (callback_guard.h);
// the process and its workers go on.
void spawn(std::function<void()> task);

} // namespace orva::system
