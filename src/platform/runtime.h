#pragma once
// The asynchronous runtime: a small pool of worker threads, started when the
// first task is spawned. Thread-safe; callable from any thread.

#include <functional>

namespace orva::platform {

// Queues `task` on a worker thread and returns at once; it never blocks the
// caller. Tasks run concurrently, in no guaranteed order. A task must not
// throw: an exception escaping it ends the process.
void spawn(std::function<void()> task);

} // namespace orva::platform
